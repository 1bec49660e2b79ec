// The token file: made once with owner-only access, kept, mended when it
// holds no token, closed to others when found open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "frontends/web/token_file.h"

namespace fluvert::web {
namespace {

namespace fs = std::filesystem;

class TokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("fluvert-token-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Counts the calls, gives a different pattern each time.
  std::function<TokenBytes()> random() {
    return [this] {
      TokenBytes b{};
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(calls_ * 16 + i);
      ++calls_;
      return b;
    };
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  fs::path dir_;
  int calls_ = 0;
};

TEST_F(TokenFile, MadeOnceBesideTheSettingsOwnerOnlyAndKept) {
  const fs::path file = token_file_beside((dir_ / "mytunes.log").string());
  EXPECT_EQ(file, dir_ / "web.token");
  const std::string t = load_or_make_token(file, random());
  EXPECT_EQ(t, "000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(load_or_make_token(file, random()), t);
  EXPECT_EQ(calls_, 1);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(TokenFile, AFileWithoutATokenGetsANewOne) {
  const fs::path file = dir_ / "web.token";
  for (const char* text : {"", "short\n", "0123456789ABCDEF0123456789ABCDEF\n",
                           "0123456789abcdef0123456789abcdeg\n"}) {
    write(file, text);
    const std::string t = load_or_make_token(file, random());
    EXPECT_EQ(t.size(), 32u) << text;
    EXPECT_NE(t + "\n", text);
    EXPECT_EQ(mode(file), 0600u);
  }
}

TEST_F(TokenFile, AFileOthersCanReadIsClosedToThemAndKeepsItsToken) {
  const fs::path file = dir_ / "web.token";
  const std::string t(40, 'c');
  write(file, t + "\r\n");
  fs::permissions(file, fs::perms(0644));
  EXPECT_EQ(load_or_make_token(file, random()), t);
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(calls_, 0);
}

TEST_F(TokenFile, SomethingElseInItsPlaceOrAFolderThatCannotTakeItIsAnError) {
  fs::create_directory(dir_ / "web.token");
  EXPECT_THROW(load_or_make_token(dir_ / "web.token", random()), std::runtime_error);
  fs::create_symlink(dir_ / "elsewhere", dir_ / "link.token");
  EXPECT_THROW(load_or_make_token(dir_ / "link.token", random()), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  EXPECT_THROW(load_or_make_token(dir_ / "missing" / "web.token", random()), std::runtime_error);
}

}  // namespace
}  // namespace fluvert::web
