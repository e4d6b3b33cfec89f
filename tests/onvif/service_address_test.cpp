// Service addresses: typed host and port kept, only the XAddr's path taken.
#include <gtest/gtest.h>

#include "onvif/service_address.h"

namespace kavrel::onvif {
namespace {

TEST(OnvifXAddrPath, TakesOnlyThePath) {
    // An empty path means that the address gives nothing usable.
    struct Case {
        const char* xaddr;
        std::optional<std::string> path;
    };
    // Outer white space goes and a query stays. A bare host yields no path, while a host with a
    // final slash yields "/". Text without a leading slash, or with a space inside the path, is
    // refused.
    const Case cases[] = {
        {"http://192.0.2.1/onvif/ptz_service", "/onvif/ptz_service"},
        {"http://192.0.2.1:8899:8899/onvif/Media", "/onvif/Media"},  // doubled port
        {" \n\thttp://10.0.0.5:80/onvif/media?x=1 \r\n", "/onvif/media?x=1"},
        {"https://[fe80::1]:443/onvif/device_service", "/onvif/device_service"},
        {"/onvif/ptz", "/onvif/ptz"},
        {"http://192.0.2.1", std::nullopt},
        {"http://192.0.2.1:80/", "/"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"onvif/ptz", std::nullopt},
        {"http://192.0.2.1/onvif/a b", std::nullopt},
    };
    // The brackets make an empty or blank address visible in a failure message.
    for (const Case& c : cases) EXPECT_EQ(xaddr_path(c.xaddr), c.path) << "[" << c.xaddr << "]";
}

TEST(OnvifServiceUrl, UsesTheTypedHostAndPort) {
    // The port is written out even when it is 80. A bare IPv6 address gains brackets and a
    // bracketed one keeps its single pair.
    EXPECT_EQ(service_url("192.168.1.10", 8899, "/onvif/ptz"), "http://192.168.1.10:8899/onvif/ptz");
    EXPECT_EQ(service_url(" 192.168.1.10\n", 80, "/x"), "http://192.168.1.10:80/x");
    EXPECT_EQ(service_url("fe80::1", 80, "/x"), "http://[fe80::1]:80/x");
    EXPECT_EQ(service_url("[fe80::1]", 80, "/x"), "http://[fe80::1]:80/x");
    // A path without a leading slash gets one.
    EXPECT_EQ(service_url("cam.local", 8080, "x"), "http://cam.local:8080/x");
    // Each part of a typed address in decimal: libcurl would take 010 as octal 8, 008 as a name.
    EXPECT_EQ(service_url("192.168.001.010", 8080, "/x"), "http://192.168.1.10:8080/x");
    // Trimming comes together with the decimal rewrite: 010 becomes 10 and 008 becomes 8.
    EXPECT_EQ(service_url(" 010.0.0.008 ", 80, "/x"), "http://10.0.0.8:80/x");
}

// A session falls back on these paths when the camera answers neither GetCapabilities nor
// GetServices.
TEST(OnvifServiceUrl, DefaultPaths) {
    EXPECT_EQ(default_service_path(Service::Device), "/onvif/device_service");
    EXPECT_EQ(default_service_path(Service::Media), "/onvif/media_service");
    EXPECT_EQ(default_service_path(Service::Ptz), "/onvif/ptz_service");
}

}  // namespace
}  // namespace kavrel::onvif
