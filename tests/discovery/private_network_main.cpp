// gtest main for tests that multicast: the whole test process runs in a network namespace of
// its own, where only its loopback exists, so that nothing it sends can reach a real interface
// or another test. It re-executes itself under unshare(1) (as root a network namespace alone,
// otherwise inside a user namespace too), then brings its loopback up.
#include <QApplication>

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kInsideMarker = "KAVREL_PRIVATE_NETWORK";

bool loopback_up() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv(kInsideMarker)) {
        ::setenv(kInsideMarker, "1", 1);
        // This program's own path, read before unshare's /proc/self/exe would name unshare.
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
            std::perror("readlink /proc/self/exe");
            return 1;
        }
        std::vector<std::string> words{"unshare", ::geteuid() == 0 ? "-n" : "-rn", "--", self};
        for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
        std::vector<char*> args;
        for (std::string& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        ::execvp("unshare", args.data());
        std::perror("cannot run the test in a network namespace of its own (unshare)");
        return 1;
    }
    if (!loopback_up()) {
        std::fprintf(stderr, "cannot bring up the loopback of the test's own network namespace\n");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
