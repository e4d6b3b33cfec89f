// Runs shared/onvif-schemas/validate_soap.sh over SOAP messages written to a
// temporary folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kavrel::onvif::testing {

struct Validation {
    int exit_code = -1;
    std::string output;
};

// messages: (file name, XML text). Each is written to its own file and all are
// checked in one run of the validator.
Validation validate_soap(const std::vector<std::pair<std::string, std::string>>& messages);

}  // namespace kavrel::onvif::testing
