/*
 * Builds a request as an XML tree and serialises it to one string. The signed header is filled
 * from a token whose values are already computed, so nothing is hashed or encoded here.
 */
#include "onvif/envelope.h"

#include <sstream>

#include "onvif/xml_names.h"

namespace kavrel::onvif {
namespace {

// The digest covers the nonce and created time, so all three must come from the same token.
void add_security(pugi::xml_node header, const UsernameToken& token) {
    pugi::xml_node security = header.append_child("wsse:Security");
    security.append_attribute("xmlns:wsse") = ns::wsse;
    security.append_attribute("xmlns:wsu") = ns::wsu;
    // The "s" prefix is declared on the Envelope, an ancestor of this element.
    security.append_attribute("s:mustUnderstand") = "1";
    pugi::xml_node user_token = security.append_child("wsse:UsernameToken");
    user_token.append_child("wsse:Username").text().set(token.username.c_str());
    pugi::xml_node password = user_token.append_child("wsse:Password");
    password.append_attribute("Type") = ns::password_digest;
    password.text().set(token.password_digest.c_str());
    pugi::xml_node nonce = user_token.append_child("wsse:Nonce");
    nonce.append_attribute("EncodingType") = ns::base64_binary;
    nonce.text().set(token.nonce.c_str());
    user_token.append_child("wsu:Created").text().set(token.created.c_str());
}

}  // namespace

std::string build_envelope(const Request& request, const std::optional<UsernameToken>& token) {
    pugi::xml_document doc;
    pugi::xml_node envelope = doc.append_child("s:Envelope");
    envelope.append_attribute("xmlns:s") = ns::soap;
    // SOAP wants Header before Body, so this append must come first.
    if (token) add_security(envelope.append_child("s:Header"), *token);
    pugi::xml_node body = envelope.append_child("s:Body");
    // A deep copy, which leaves the request's own document unchanged.
    body.append_copy(request.body.document_element());
    std::ostringstream out;
    // Raw format adds no indentation; the declaration is left out because the return line prepends
    // it.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + out.str();
}

std::string soap_content_type(const std::string& action) {
    return "application/soap+xml; charset=utf-8; action=\"" + action + "\"";
}

}  // namespace kavrel::onvif
