// TLS to the broker: a certificate authority of the test's own signs the
// broker's certificate; the front end trusts only the CA file it is given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/mqtt/column.h"

namespace fluvert {
namespace {

using testing::eventually;

// A CA and a broker certificate for 127.0.0.1 in dir, made with openssl.
void make_certificates(const testing::TempDir& dir, const std::string& ca_name) {
  // Runs openssl to its end before returning, since each step reads files the one before has
  // written; on failure the test shows openssl's own output.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), FLUVERT_OPENSSL);
    pid_t pid = testing::spawn(args, dir.file("openssl.out"));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << testing::read_file(dir.file("openssl.out"));
  };
  const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                        "-nodes"};
  // The key options go in after the subcommand: {"req", "-x509", ...} becomes {"req", "-newkey",
  // "ec", ..., "-x509", ...}.
  auto with_key = [&](std::vector<std::string> a) {
    a.insert(a.begin() + 1, key.begin(), key.end());
    return a;
  };
  run(with_key({"req", "-x509", "-keyout", dir.file(ca_name + ".key"), "-out",
                dir.file(ca_name + ".crt"), "-days", "2", "-subj", "/CN=" + ca_name}));
  // Only the first call in a directory makes the broker's certificate. A later call adds just
  // another CA, so the broker's certificate stays signed by the CA named first.
  if (!std::filesystem::exists(dir.file("server.key"))) {
    run(with_key({"req", "-keyout", dir.file("server.key"), "-out", dir.file("server.csr"), "-subj",
                  "/CN=127.0.0.1"}));
    testing::write_file(dir.file("san.cnf"), "subjectAltName=DNS:127.0.0.1,IP:127.0.0.1\n");
    run({"x509", "-req", "-in", dir.file("server.csr"), "-CA", dir.file(ca_name + ".crt"), "-CAkey",
         dir.file(ca_name + ".key"), "-CAcreateserial", "-out", dir.file("server.crt"), "-days",
         "2", "-extfile", dir.file("san.cnf")});
    // The broker drops to its own user before it reads them.
    ::chmod(dir.file("server.key").c_str(), 0644);
  }
}

class MqttTls : public testing::MqttColumn {
 protected:
  void SetUp() override {
    // The order matters: broker-ca comes first and so signs the broker's certificate, and other-ca
    // is left as an authority that signed nothing the broker uses. Both must exist before the
    // broker starts and loads its files.
    make_certificates(certs, "broker-ca");
    make_certificates(certs, "other-ca");
    tls_port = testing::free_port();
    broker = std::make_unique<testing::Broker>(
        0, "listener " + std::to_string(tls_port) + " 127.0.0.1\ncafile " +
                                  certs.file("broker-ca.crt") + "\ncertfile " +
                                  certs.file("server.crt") + "\nkeyfile " +
                                  certs.file("server.key") + "\n");
  }
  // Declared before broker and so destroyed after it: the directory outlives the broker that uses
  // its files.
  testing::TempDir certs;
  int tls_port = 0;
  std::unique_ptr<testing::Broker> broker;
};

TEST_F(MqttTls, TheBrokersCaFileConnectsAndAnotherCaDoesNot) {
  testing::Subscriber sub(broker->port(), "fluvert/#");
  // The wrong CA goes first, while nothing has been published yet; after a successful round the
  // check that sub has seen nothing could not hold.
  for (const char* ca : {"other-ca", "broker-ca"}) {
    SCOPED_TRACE(ca);
    adjust = [&](mqtt::Config& m) {
      m.tls = true;
      m.ca_file = certs.file(std::string(ca) + ".crt");
    };
    attach(tls_port);
    start();
    if (std::string(ca) == "other-ca") {
      ASSERT_TRUE(run_posted([&] { return said("MQTT: нет связи с брокером") > 0; }));
      // The subscriber listens on the same broker's plain port, so anything the front end got
      // through over TLS would show up here.
      EXPECT_TRUE(sub.seen().empty());
    } else {
      EXPECT_TRUE(eventually([&] {
        return sub.last("fluvert/status") == "online" &&
               sub.last("fluvert/state").find("\"running\":true") != std::string::npos;
      }));
    }
    mqtt.reset();
  }
}

TEST(MqttTlsConfig, AMissingCaFileIsSaidAtStart) {
  testing::TempDir dir;
  // The refusal comes from load_config itself, before any connection is tried, so the host need
  // not exist.
  testing::write_file(dir.file("fluvert.ini"), "[mqtt]\nhost = h\ntls = on\nca_file = none.crt\n");
  try {
    mqtt::load_config("", "", dir.file("fluvert.ini"));
    FAIL();
  } catch (const ControlError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("MQTT: нет файла сертификата")) << e.what();
  }
}

}  // namespace
}  // namespace fluvert
