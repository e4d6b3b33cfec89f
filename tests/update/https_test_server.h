// A real HTTPS server on loopback for the update tests (tests/update/https_server.py), with
// a test CA of its own. Files put under its root are served; see the script for the rest.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kavrel::testing {

inline constexpr const char* kUpdateTestAddress = "127.0.11.1";
inline constexpr const char* kVersionPath = "/ftp/ProgramKavrel-PTZ/version.txt";
inline constexpr const char* kArchivePath = "/ftp/ProgramKavrel-PTZ/KavrelPTZ.zip";

class HttpsTestServer {
public:
    // untrusted: the server's certificate is signed by a CA other than ca_file()'s.
    explicit HttpsTestServer(bool untrusted = false);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    bool running() const { return port_ > 0; }
    QString base_url() const;
    QString ca_file() const;
    // Serves `body` at `path` with `status`.
    void serve(const QString& path, const QByteArray& body, int status = 200);
    void serve_file(const QString& path, const QString& file);
    // At `path`: announces more than `first_bytes`, sends them, then nothing.
    void serve_stalling(const QString& path, const QByteArray& first_bytes);
    // Paths requested so far, in order.
    QStringList requests() const;

private:
    QString local(const QString& path) const;
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

// A loopback address on which nothing listens (a port just freed).
QString refused_url();

}  // namespace kavrel::testing
