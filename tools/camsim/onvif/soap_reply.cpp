/*
 * Builds the XML of SOAP replies with pugixml: normal answers through ReplyWriter, refusals
 * through fault_reply and wsse_fault_reply. start_envelope lays down the common frame and
 * serialize turns the tree into text. pugixml knows nothing of namespaces; a prefix is just part
 * of a name and an xmlns declaration just an attribute. The code must therefore declare each
 * prefix it uses itself, and the PrefixStyle picks the same set for declarations and names.
 */
#include "soap_reply.h"

#include <sstream>

namespace camsim::onvif {
namespace {

struct Prefixes {
    const char* envelope;
    const char* schema;
    const char* error;
};

// The single source of the prefixes for both styles. Names are built from these strings, and
// start_envelope declares them, so a change here reaches both.
Prefixes prefixes(PrefixStyle style) {
    if (style == PrefixStyle::Odd) return {"SOAP-ENV12", "ns9", "errs"};
    return {"s", "tt", "ter"};
}

// Any URI other than media and ptz gets the device prefix. Comparing as std::string compares the
// text and not the pointers.
std::string standard_service_prefix(const char* service_uri) {
    const std::string uri = service_uri;
    if (uri == uri::media) return "trt";
    if (uri == uri::ptz) return "tptz";
    return "tds";
}

// An empty prefix gives the bare name, which ReplyWriter relies on in the Odd style.
std::string qualified(const std::string& prefix, const char* local) {
    return prefix.empty() ? std::string(local) : prefix + ":" + local;
}

// Envelope with Body; returns the Body.
pugi::xml_node start_envelope(pugi::xml_document& doc, PrefixStyle style) {
    const Prefixes p = prefixes(style);
    pugi::xml_node envelope = doc.append_child(qualified(p.envelope, "Envelope").c_str());
    envelope.append_attribute((std::string("xmlns:") + p.envelope).c_str()) = uri::soap;
    envelope.append_attribute((std::string("xmlns:") + p.schema).c_str()) = uri::schema;
    envelope.append_attribute((std::string("xmlns:") + p.error).c_str()) = uri::error;
    return envelope.append_child(qualified(p.envelope, "Body").c_str());
}

// The declaration is written by hand, so pugixml is told to leave out its own, and the raw format
// adds no indentation. Padding follows the root element as a comment, where XML still allows one.
// A padding of 10 adds 18 bytes: ten letters, the line break and the comment marks. The filler
// must not be a dash, since "--" is forbidden inside a comment.
std::string serialize(const pugi::xml_document& doc, std::size_t padding) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    if (padding > 0) out << "\n<!--" << std::string(padding, 'x') << "-->";
    return out.str();
}

}  // namespace

// Opens the envelope and the reply element, root_, that callers fill. In the Odd style
// service_prefix_ stays empty, so service() creates bare names that inherit the default namespace
// declared on root_.
ReplyWriter::ReplyWriter(PrefixStyle style, const char* service_uri, const char* operation_response)
    : style_(style), schema_prefix_(prefixes(style).schema) {
    pugi::xml_node body = start_envelope(doc_, style);
    if (style == PrefixStyle::Odd) {
        // Unprefixed: the reply element declares its namespace as the default.
        root_ = body.append_child(operation_response);
        root_.append_attribute("xmlns") = service_uri;
    } else {
        service_prefix_ = standard_service_prefix(service_uri);
        // body.parent() is the envelope, so this declaration sits beside those made by
        // start_envelope.
        body.parent().append_attribute(("xmlns:" + service_prefix_).c_str()) = service_uri;
        root_ = body.append_child(qualified(service_prefix_, operation_response).c_str());
    }
}

// The nodes returned here and by the methods below are handles into doc_, so they are valid only
// while the writer lives.
pugi::xml_node ReplyWriter::service(pugi::xml_node parent, const char* local) {
    return parent.append_child(qualified(service_prefix_, local).c_str());
}

// Always prefixed, in the Odd style too; a bare name would fall into the service's default
// namespace there.
pugi::xml_node ReplyWriter::schema(pugi::xml_node parent, const char* local) {
    return parent.append_child(qualified(schema_prefix_, local).c_str());
}

// The text is stored as it is and escaped on saving, so callers pass "A & B" and not "A &amp; B".
pugi::xml_node ReplyWriter::service_text(pugi::xml_node parent, const char* local, const std::string& text) {
    pugi::xml_node node = service(parent, local);
    node.text().set(text.c_str());
    return node;
}

pugi::xml_node ReplyWriter::schema_text(pugi::xml_node parent, const char* local, const std::string& text) {
    pugi::xml_node node = schema(parent, local);
    node.text().set(text.c_str());
    return node;
}

// Leaves the tree unchanged, so it can be called again, for instance with another padding.
std::string ReplyWriter::finish(std::size_t padding) const { return serialize(doc_, padding); }

// Takes `code` without a prefix, such as "Sender", which becomes "s:Sender" or
// "SOAP-ENV12:Sender". An empty subcode leaves the Subcode element out.
std::string fault_reply(PrefixStyle style, const std::string& code, const std::string& subcode,
                        const std::string& reason) {
    const Prefixes p = prefixes(style);
    pugi::xml_document doc;
    pugi::xml_node body = start_envelope(doc, style);
    const std::string env = p.envelope;
    pugi::xml_node fault = body.append_child((env + ":Fault").c_str());
    pugi::xml_node code_node = fault.append_child((env + ":Code").c_str());
    code_node.append_child((env + ":Value").c_str()).text().set((env + ":" + code).c_str());
    if (!subcode.empty()) {
        // The subcode's own prefix is rewritten to this style's error prefix.
        const auto colon = subcode.find(':');
        // The value is a qualified name, so its prefix must be one the envelope declares.
        // "ter:InvalidArgVal" becomes "errs:InvalidArgVal" in the Odd style, and a subcode without
        // a colon is used whole.
        const std::string local = colon == std::string::npos ? subcode : subcode.substr(colon + 1);
        pugi::xml_node sub = code_node.append_child((env + ":Subcode").c_str());
        sub.append_child((env + ":Value").c_str()).text().set((std::string(p.error) + ":" + local).c_str());
    }
    pugi::xml_node text = fault.append_child((env + ":Reason").c_str()).append_child((env + ":Text").c_str());
    // SOAP 1.2 requires the language on Text; the xml prefix is built in and needs no declaration.
    text.append_attribute("xml:lang") = "en";
    text.text().set(reason.c_str());
    return serialize(doc, 0);
}

// The security code sits in different places: under Sender as a Subcode in SOAP 1.2, directly in
// faultcode in SOAP 1.1.
std::string wsse_fault_reply(PrefixStyle style, bool soap11, const std::string& local_code,
                             const std::string& reason) {
    const std::string sec = style == PrefixStyle::Odd ? "sec" : "wsse";
    const std::string code = sec + ":" + local_code;
    pugi::xml_document doc;
    if (!soap11) {
        pugi::xml_node body = start_envelope(doc, style);
        // start_envelope does not declare the security prefix, so it is added here for the code
        // text below.
        body.parent().append_attribute(("xmlns:" + sec).c_str()) = uri::wsse;
        const std::string env = prefixes(style).envelope;
        pugi::xml_node fault = body.append_child((env + ":Fault").c_str());
        pugi::xml_node code_node = fault.append_child((env + ":Code").c_str());
        code_node.append_child((env + ":Value").c_str()).text().set((env + ":Sender").c_str());
        code_node.append_child((env + ":Subcode").c_str()).append_child((env + ":Value").c_str()).text().set(code.c_str());
        pugi::xml_node text = fault.append_child((env + ":Reason").c_str()).append_child((env + ":Text").c_str());
        text.append_attribute("xml:lang") = "en";
        text.text().set(reason.c_str());
        return serialize(doc, 0);
    }
    // SOAP 1.1: faultcode and faultstring are unqualified elements.
    pugi::xml_node envelope = doc.append_child("SOAP-ENV:Envelope");
    // This envelope is built by hand with a fixed SOAP-ENV prefix; only the security prefix still
    // follows the style.
    envelope.append_attribute("xmlns:SOAP-ENV") = uri::soap11;
    envelope.append_attribute(("xmlns:" + sec).c_str()) = uri::wsse;
    pugi::xml_node fault = envelope.append_child("SOAP-ENV:Body").append_child("SOAP-ENV:Fault");
    fault.append_child("faultcode").text().set(code.c_str());
    fault.append_child("faultstring").text().set(reason.c_str());
    return serialize(doc, 0);
}

}  // namespace camsim::onvif
