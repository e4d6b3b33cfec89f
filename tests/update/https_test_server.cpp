/*
 * Runs a Python script as a child process and steers it through files in a temporary folder. The
 * constructor waits for a line on the script's standard output that names the port; port_ stays 0
 * if that fails. From then on bodies go under root, with .status and .stall files beside them as
 * instructions, and the requested paths come back through a log in the certs folder.
 */
#include "https_test_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrel::testing {

HttpsTestServer::HttpsTestServer(bool untrusted) {
    QDir(dir_.path()).mkpath("root");
    QDir(dir_.path()).mkpath("certs");
    QStringList args{KAVREL_HTTPS_SERVER_SCRIPT, "--address", kUpdateTestAddress, "--root",
                     dir_.filePath("root"),       "--certs",   dir_.filePath("certs")};
    if (untrusted) args << "--untrusted";
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("/usr/bin/python3", args);
    if (!process_.waitForStarted(5000)) return;
    // The line may arrive in pieces, so they are gathered up to the line break; the 20 seconds
    // apply to each wait, not to the whole.
    QByteArray out;
    while (!out.contains('\n') && process_.waitForReadyRead(20000)) out += process_.readAllStandardOutput();
    // "ready 40123\n" gives 40123: six characters are skipped and the line break is trimmed.
    if (out.startsWith("ready ")) port_ = out.mid(6).trimmed().toInt();
}

HttpsTestServer::~HttpsTestServer() {
    process_.closeWriteChannel();  // the script leaves when its stdin closes
    // The process has to end before dir_, declared ahead of it and so destroyed after it, removes
    // the files.
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

QString HttpsTestServer::base_url() const { return QString("https://%1:%2").arg(kUpdateTestAddress).arg(port_); }

QString HttpsTestServer::ca_file() const { return dir_.filePath("certs/ca.pem"); }

QString HttpsTestServer::local(const QString& path) const {
    const QString file = dir_.filePath("root" + path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    return file;
}

void HttpsTestServer::serve(const QString& path, const QByteArray& body, int status) {
    QFile file(local(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(body);
    QFile status_file(local(path) + ".status");
    // Status 200 is the absence of the file, so an earlier 404 at this path has to be cleared.
    if (status == 200) {
        status_file.remove();
    } else if (status_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        status_file.write(QByteArray::number(status));
    }
}

void HttpsTestServer::serve_file(const QString& path, const QString& source) {
    // QFile::copy refuses to overwrite, so the old file goes first.
    QFile::remove(local(path));
    QFile::remove(local(path) + ".status");
    QFile::copy(source, local(path));
}

void HttpsTestServer::serve_stalling(const QString& path, const QByteArray& first_bytes) {
    serve(path, first_bytes);
    QFile marker(local(path) + ".stall");
    if (marker.open(QIODevice::WriteOnly)) marker.close();
}

QStringList HttpsTestServer::requests() const {
    QFile log(dir_.filePath("certs/requests.log"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
}

QString refused_url() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a free one, which getsockname reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, kUpdateTestAddress, &address.sin_addr);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);  // bound, never listened: nothing answers there
    return QString("https://%1:%2").arg(kUpdateTestAddress).arg(ntohs(address.sin_port));
}

}  // namespace kavrel::testing
