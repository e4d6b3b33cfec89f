// Writes the simulated camera's real replies to every operation the client reads (both
// prefix habits, with and without optional parts, and faults) as seeds for the SOAP reply
// fuzzer: fuzz_corpus_maker OUT_DIR. Each file is one status byte and the reply body.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "onvif/error.h"
#include "onvif/session.h"
#include "camsim_runner.h"

using kavrel::onvif::testing::CamsimRunner;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_corpus_maker OUT_DIR\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    int written = 0;
    const char* variants[] = {
        "",
        "prefixes=odd\npresets=1:Gate;-:NoToken;3:-\ndefault_speed=pantilt",
        "prefixes=odd\nclock_offset=-86400\ndefault_speed=none\nanswer_capabilities=false",
        "fault.GetProfiles=ter:NotAuthorized|Sender not Authorized\nfault.GetPresets=ter:InvalidArgVal|No such profile"
        "\nfault.GetDeviceInformation=ter:Action|Busy",
    };
    for (const char* variant : variants) {
        camsim::onvif::Settings settings;
        settings.password = "secret";
        CamsimRunner cam("127.0.12.200", settings);
        if (*variant) cam.configure(variant);
        try {
            kavrel::onvif::Session session(cam.address(), cam.port(), "admin", "secret");
            auto ignore = [](auto&& call) {
                try {
                    call();
                } catch (const kavrel::onvif::OnvifError&) {
                }
            };
            ignore([&] { session.get_device_information(); });
            ignore([&] { session.get_profiles(); });
            ignore([&] { session.get_configurations(); });
            ignore([&] { session.get_presets("Profile_1"); });
            ignore([&] { session.set_preset("Profile_1", std::nullopt); });
            ignore([&] { session.goto_preset("Profile_1", std::string("1")); });
        } catch (const kavrel::onvif::OnvifError& e) {
            std::cerr << "variant failed: " << e.what() << "\n";
        }
        for (const auto& record : cam.camera().requests()) {
            const char status = record.outcome == "ok" ? 0 : 3;  // 200, or 500 for a fault
            std::ofstream file(out / ("reply-" + std::to_string(++written) + ".xml"), std::ios::binary);
            file << status << record.reply;
        }
    }
    std::cout << written << " replies written to " << out << "\n";
    return 0;
}
