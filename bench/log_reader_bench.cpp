// Reading the last line of TempKeeper's log must cost the same for a log of a
// day as for one of a season: logs of 1 MB and of 1 GB are made in a
// temporary folder, the last line of each is read, and the folder is removed.
// A file of 2 GB without a line end costs one bounded read as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "log/log_reader.h"
#include "state/errors.h"

namespace {

namespace fs = std::filesystem;

constexpr long long kMiB = 1024 * 1024;

// One sample as TempKeeper writes it: time stamp, five 9-character columns.
std::string sample(int n) {
  char line[80];
  const int sec = n % 86400;
  std::snprintf(line, sizeof line, "%02d:%02d:%02d %9.2f %9.2f %9.2f %9.2f %9.2f\r\n", sec / 3600,
                sec / 60 % 60, sec % 60, 78.0 + n % 50 / 100.0, 66.0 + n % 30 / 100.0,
                25.0 + n % 700 / 10.0, 30.0 + n % 20 / 10.0, 21.0 + n % 10 / 10.0);
  return line;
}

// A log of about `bytes`, whole lines only; a 1 MiB block of samples is
// written again and again so that a gigabyte takes seconds, not minutes.
void make_log(const fs::path& path, long long bytes) {
  std::string block;
  for (int n = 0; static_cast<long long>(block.size() + 64) <= kMiB; ++n) block += sample(n);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (long long written = 0; written + static_cast<long long>(block.size()) <= bytes;
       written += static_cast<long long>(block.size()))
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  out << sample(86399);  // the newest sample, so the reader's answer can be checked
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

class BenchFolder {
 public:
  BenchFolder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("fluvert-bench-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~BenchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void last_line(benchmark::State& state, const std::string& path) {
  const std::string expected = sample(86399).substr(0, 58);
  for (auto _ : state) {
    std::string line = fluvert::last_log_line(path);
    benchmark::DoNotOptimize(line);
    if (line != expected) {
      state.SkipWithError("wrong last line");
      break;
    }
  }
  state.counters["log_bytes"] = static_cast<double>(fs::file_size(path));
}

// A file that is no log: 2 GB without a line end, sparse, so it costs
// nothing on the disk. Each read is refused after the searched tail.
void no_line_end(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(fluvert::last_log_line(path));
      state.SkipWithError("a file without a line end was read");
      break;
    } catch (const fluvert::ControlError&) {
    }
  }
  state.counters["log_bytes"] = static_cast<double>(fs::file_size(path));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BenchFolder folder;
  const std::string small = (folder.path() / "keeper-1MB.log").string();
  const std::string large = (folder.path() / "keeper-1GB.log").string();
  make_log(small, kMiB);
  const std::string sparse = (folder.path() / "keeper-2GB-no-line-end.log").string();
  make_log(small, kMiB);
  make_log(large, 1024 * kMiB);
  { std::ofstream(sparse, std::ios::binary); }
  fs::resize_file(sparse, 2048 * kMiB);
  benchmark::RegisterBenchmark("last_log_line/1MB", last_line, small);
  benchmark::RegisterBenchmark("last_log_line/1GB", last_line, large);
  benchmark::RegisterBenchmark("last_log_line/2GB_sparse_no_line_end", no_line_end, sparse);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
