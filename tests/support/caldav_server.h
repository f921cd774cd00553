// Calendar servers for the CalDAV driver's tests: Radicale or Xandikos started on a free loopback
// port with a storage folder of the test's, with the user "alice" and a calendar collection, and
// stopped when the object goes. Xandikos, which has no authentication or TLS of its own, stands
// behind tests/support/dav_proxy.py, which adds both; Radicale does them itself and stands behind
// the proxy only when a test wants to take the server away in the middle of a run.
#ifndef DBC_TESTS_SUPPORT_CALDAV_SERVER_H_
#define DBC_TESTS_SUPPORT_CALDAV_SERVER_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace test_support {

enum class DavServer { kRadicale, kXandikos };

inline std::string ServerName(DavServer server) {
  return server == DavServer::kRadicale ? "Radicale" : "Xandikos";
}

// A loopback port that nothing listens on at the moment.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// A test CA and two server certificates it signed: one for 127.0.0.1, one for another name.
struct CTestCertificates {
  std::string ca, cert, key, wrong_cert, wrong_key;

  void Make(const std::string& folder) {
    ca = folder + "/ca.pem";
    cert = folder + "/server.pem";
    key = folder + "/server.key";
    wrong_cert = folder + "/wrong.pem";
    wrong_key = folder + "/wrong.key";
    const std::string quiet = " >/dev/null 2>&1";
    std::string script =
        "set -e; cd '" + folder +
        "'; openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj /CN=dbc-test-ca" +
        quiet + ";";
    for (const std::string& name : {std::string("server"), std::string("wrong")}) {
      const std::string san = name == "server" ? "IP:127.0.0.1" : "DNS:wrong.example";
      script += "openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
                ".csr -subj /CN=" + name + quiet + "; printf 'subjectAltName=" + san + "\\n' > " +
                name + ".ext; openssl x509 -req -in " + name +
                ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile " + name +
                ".ext -out " + name + ".pem" + quiet + ";";
    }
    ProgramResult r = RunShellCommand(script);
    ASSERT_EQ(0, r.status) << "openssl could not make the test certificates";
  }
};

class CCalendarServer {
 public:
  static constexpr char kLogin[] = "alice";
  static constexpr char kPassword[] = "secret";

  struct Options {
    bool tls = false;
    bool wrong_name = false;  // a certificate for another host name
    bool proxy = false;       // Radicale behind the proxy too, for SetControl
  };

  CCalendarServer(DavServer kind, const std::string& folder) : kind_(kind), folder_(folder) {}
  ~CCalendarServer() { Stop(); }
  CCalendarServer(const CCalendarServer&) = delete;
  CCalendarServer& operator=(const CCalendarServer&) = delete;

  // Starts the server with an empty calendar; fails the test when it does not answer within 20 s.
  void Start(const Options& options, const CTestCertificates* certificates = nullptr) {
    options_ = options;
    certificates_ = certificates;
    const std::string cert = options.wrong_name ? certificates->wrong_cert : certificates->cert;
    const std::string key = options.wrong_name ? certificates->wrong_key : certificates->key;
    const int port = FreePort();
    RunShellCommand("mkdir -p '" + folder_ + "/storage'");
    if (kind_ == DavServer::kRadicale) {
      WriteFile(folder_ + "/users", std::string(kLogin) + ":" + kPassword + "\n");
      WriteFile(folder_ + "/radicale.conf", "");
      std::vector<std::string> args = {"/usr/bin/radicale",
                                       "--config",
                                       folder_ + "/radicale.conf",
                                       "--server-hosts",
                                       "127.0.0.1:" + std::to_string(port),
                                       "--storage-filesystem-folder",
                                       folder_ + "/storage",
                                       "--auth-type",
                                       "htpasswd",
                                       "--auth-htpasswd-filename",
                                       folder_ + "/users",
                                       "--auth-htpasswd-encryption",
                                       "plain"};
      if (options.tls && !options.proxy) {
        args.insert(args.end(),
                    {"--server-ssl", "--server-certificate", cert, "--server-key", key});
      }
      server_pid_ = Spawn(args, folder_ + "/server.log");
      collection_path_ = "/alice/calendar/";
    } else {
      server_pid_ = Spawn({"/usr/bin/xandikos", "-d", folder_ + "/storage", "--defaults", "-l",
                           "127.0.0.1", "-p", std::to_string(port)},
                          folder_ + "/server.log");
      collection_path_ = "/user/calendars/calendar/";
    }
    int public_port = port;
    const bool proxied = kind_ == DavServer::kXandikos || options.proxy;
    if (proxied) {
      std::vector<std::string> args = {
          "/usr/bin/python3", DBC_SOURCE_DIR "/tests/support/dav_proxy.py",
          "--backend",        "127.0.0.1:" + std::to_string(port),
          "--port-file",      folder_ + "/proxy.port",
          "--control",        folder_ + "/proxy.control"};
      if (kind_ == DavServer::kXandikos) {
        args.insert(args.end(), {"--login", kLogin, "--password", kPassword});
      }
      if (options.tls) args.insert(args.end(), {"--cert", cert, "--key", key});
      proxy_pid_ = Spawn(args, folder_ + "/proxy.log");
      for (int i = 0; i < 200 && ReadFile(folder_ + "/proxy.port") == kMissing; ++i) usleep(50000);
      public_port = std::atoi(ReadFile(folder_ + "/proxy.port").c_str());
      ASSERT_GT(public_port, 0) << "the proxy did not start: " << ReadFile(folder_ + "/proxy.log");
    }
    origin_ =
        std::string(options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(public_port);
    // Waits for an answer; any HTTP status means the server listens.
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
      up = Curl("-k -o /dev/null -w '%{http_code}' -X PROPFIND " + origin_ + "/").out != "000";
      if (!up) usleep(100000);
    }
    ASSERT_TRUE(up) << ServerName(kind_) << " did not start:\n"
                    << ReadFile(folder_ + "/server.log");
    if (kind_ == DavServer::kRadicale) {
      ASSERT_EQ("201", Curl("-k -o /dev/null -w '%{http_code}' -X MKCALENDAR " + Url()).out);
    }
  }

  void Stop() {
    for (pid_t* pid : {&proxy_pid_, &server_pid_}) {
      if (*pid <= 0) continue;
      kill(*pid, SIGTERM);
      int status = 0;
      for (int i = 0; i < 50 && waitpid(*pid, &status, WNOHANG) == 0; ++i) usleep(50000);
      if (waitpid(*pid, &status, WNOHANG) == 0) {
        kill(*pid, SIGKILL);
        waitpid(*pid, &status, 0);
      }
      *pid = -1;
    }
  }

  // The proxy's control (see dav_proxy.py): "up", "down", "down-after N", "hang", "fail"
  // or "nosync".
  void SetControl(const std::string& state) { WriteFile(ControlFile(), state); }
  std::string ControlFile() const { return folder_ + "/proxy.control"; }

  std::string Url() const { return origin_ + collection_path_; }
  std::string Origin() const { return origin_; }
  std::string CollectionPath() const { return collection_path_; }

  // curl with the user's login (and the test CA) and the given arguments; answers its output.
  ProgramResult Curl(const std::string& args) const {
    std::string ca;
    if (certificates_ != nullptr && options_.tls) ca = " --cacert '" + certificates_->ca + "'";
    return RunShellCommand("curl -s -m 20 -u " + std::string(kLogin) + ":" + kPassword + ca + " " +
                           args + " 2>/dev/null");
  }
  // Another client's PUT of a resource of the collection; answers the HTTP status.
  std::string Put(const std::string& name, const std::string& ics) const {
    const std::string file = folder_ + "/put.ics";
    WriteFile(file, ics);
    return Curl(
               "-o /dev/null -w '%{http_code}' -H 'Expect:' -H 'Content-Type: text/calendar' -T '" +
               file + "' " + Url() + name)
        .out;
  }
  // The shell command of that PUT, for a test's hook to run at a given moment.
  std::string PutCommand(const std::string& name, const std::string& ics) const {
    const std::string file = folder_ + "/" + name + ".hook";
    WriteFile(file, ics);
    std::string ca;
    if (certificates_ != nullptr && options_.tls) ca = " --cacert '" + certificates_->ca + "'";
    return "curl -s -m 20 -u " + std::string(kLogin) + ":" + kPassword + ca +
           " -H 'Expect:' -H 'Content-Type: text/calendar' -T '" + file + "' " + Url() + name +
           " >/dev/null\n";
  }
  std::string Get(const std::string& name) const { return Curl(Url() + name).out; }
  std::string Delete(const std::string& name) const {
    return Curl("-o /dev/null -w '%{http_code}' -X DELETE " + Url() + name).out;
  }
  // Every resource's data, joined: what another client reads of the calendar.
  std::string AllData() const {
    return Curl(
               "-X REPORT -H 'Depth: 1' -H 'Content-Type: application/xml' --data-binary "
               "'<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
               "<D:prop><C:calendar-data/></D:prop><C:filter><C:comp-filter name=\"VCALENDAR\"/>"
               "</C:filter></C:calendar-query>' " +
               Url())
        .out;
  }

 private:
  static pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  DavServer kind_;
  std::string folder_;
  Options options_;
  const CTestCertificates* certificates_ = nullptr;
  pid_t server_pid_ = -1;
  pid_t proxy_pid_ = -1;
  std::string origin_;
  std::string collection_path_;
};

}  // namespace test_support

#endif  // DBC_TESTS_SUPPORT_CALDAV_SERVER_H_
