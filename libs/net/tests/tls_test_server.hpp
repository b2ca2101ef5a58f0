#pragma once
// TLS for the local test servers: a certificate authority and a server
// certificate for 127.0.0.1 made with the openssl program, and a TLS front
// (fixtures/tls_front.py) before a plain TestServer. Clients trust the
// authority through their test-only CA file setting.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "http_test_server.hpp"

namespace net_test {

class TlsFront {
  public:
    // In `folder`, which the caller owns; ready() says whether it runs.
    TlsFront(const std::filesystem::path& folder, const TestServer& backend) {
        namespace fs = std::filesystem;
        if (std::system("openssl version > /dev/null 2>&1") != 0 ||
            std::system("python3 --version > /dev/null 2>&1") != 0) {
            why_ = "needs the openssl program and python3";
            return;
        }
        fs::create_directories(folder);
        ca_ = (folder / "ca.pem").string();
        const std::string dir = folder.string();
        std::ofstream(folder / "ca.cnf") << "[req]\ndistinguished_name = dn\nprompt = no\n"
                                            "[dn]\nCN = Trelvanis test CA\n"
                                            "[ca]\nbasicConstraints = critical,CA:TRUE\n"
                                            "keyUsage = critical,keyCertSign,cRLSign\n"
                                            "subjectKeyIdentifier = hash\n";
        std::ofstream(folder / "server.cnf")
            << "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = 127.0.0.1\n";
        std::ofstream(folder / "server.ext")
            << "subjectAltName = IP:127.0.0.1\nbasicConstraints = CA:FALSE\n"
               "keyUsage = critical,digitalSignature\nextendedKeyUsage = serverAuth\n";
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string make = fmt::format(
            "cd '{0}' && openssl req -x509 -config ca.cnf -extensions ca {1} -keyout ca.key "
            "-out ca.pem -days 2 && openssl req -new -config server.cnf {1} -keyout server.key "
            "-out server.csr && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key "
            "-CAcreateserial -out server.pem -days 2 -extfile server.ext",
            dir, ec);
        if (std::system((make + " > openssl.log 2>&1").c_str()) != 0) {
            why_ = "openssl could not make the certificates: see " + dir + "/openssl.log";
            return;
        }
        int out[2];
        if (::pipe(out) != 0) {
            why_ = "no pipe";
            return;
        }
        const std::string script =
            (fs::path(__FILE__).parent_path() / "fixtures" / "tls_front.py").string();
        const std::string cert = dir + "/server.pem", key = dir + "/server.key";
        const std::string port = std::to_string(backend.port());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("python3", "python3", script.c_str(), cert.c_str(), key.c_str(), port.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* from = ::fdopen(out[0], "r");
        int listening = 0;
        if (!from || std::fscanf(from, "%d", &listening) != 1) {
            why_ = "the TLS front did not start";
        } else {
            port_ = listening;
        }
        if (from)
            std::fclose(from);
    }

    ~TlsFront() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    bool ready() const { return port_ > 0; }
    const std::string& why_not() const { return why_; }
    std::string base() const { return fmt::format("https://127.0.0.1:{}", port_); }
    // The authority's certificate, for the client's CA file setting.
    const std::string& ca_file() const { return ca_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string ca_, why_;
};

}  // namespace net_test
