// onvif-cli HOST PORT USER COMMAND [ARGS]: one ONVIF operation against a camera.
// The password comes from $ONVIF_PASSWORD or a prompt with echo off, never from
// the command line (it would show in the process list and shell history).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "onvif/error.h"
#include "onvif/session.h"
#include "commands.h"
#include "password_prompt.h"

namespace {

int usage() {
    std::cerr << "usage: onvif-cli HOST PORT USER COMMAND [ARGS]\n"
                 "commands:\n"
                 "  device-info | time | profiles | configurations | presets\n"
                 "  move PAN TILT ZOOM   (ZOOM may be '-' to leave it out)\n"
                 "  stop | goto TOKEN | set-preset [TOKEN] | remove-preset TOKEN\n"
                 "password: $ONVIF_PASSWORD, else asked for\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return usage();
    const std::string host = argv[1];
    int port = 0;
    try {
        port = std::stoi(argv[2]);
    } catch (const std::exception&) {
        return usage();
    }
    const std::string user = argv[3];
    const std::vector<std::string> command(argv + 4, argv + argc);
    if (!onvif_cli::known_command(command)) return usage();

    const char* env_password = std::getenv("ONVIF_PASSWORD");
    const std::string password = env_password ? env_password : onvif_cli::prompt_password("Password: ");

    try {
        kavrel::onvif::Session session(host, port, user, password);
        onvif_cli::run(session, command, std::cout);
        return 0;
    } catch (const kavrel::onvif::OnvifError& e) {
        std::cerr << "error: " << e.what() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
    }
    return 1;
}
