// Reading replies by local names, faults, HTTP statuses and the camera clock.
#include <gtest/gtest.h>

#include <chrono>

#include "onvif/camera_clock.h"
#include "onvif/error.h"
#include "onvif/replies.h"

namespace kavrel::onvif {
namespace {

using namespace std::chrono;

// Pastes the body unescaped between the Body tags, so callers pass finished XML and must declare
// the prefixes it uses, apart from env, which is bound on the root element. A fragment that uses
// e: therefore needs env set to "e".
std::string envelope(const std::string& body, const std::string& env = "s") {
    return "<" + env + ":Envelope xmlns:" + env + "=\"http://www.w3.org/2003/05/soap-envelope\"><" + env +
           ":Body>" + body + "</" + env + ":Body></" + env + ":Envelope>";
}

// Runs interpret_reply for a reply that must be refused and hands back the error it threw, so a
// test can check kind, text and subcode in plain statements. Exceptions of other types pass
// through and fail the test by themselves.
OnvifError error_of(long status, const std::string& body, const char* expected = "GetProfilesResponse") {
    try {
        interpret_reply(status, body, expected);
    } catch (const OnvifError& e) {
        // Returned by value, because the caught object is gone once the handler ends.
        return e;
    }
    // ADD_FAILURE rather than FAIL: FAIL returns from the function without a value, which does not
    // compile where a result is due. The Usage error below is a filler of a kind that the tables
    // here do not expect.
    ADD_FAILURE() << "no error for status " << status;
    return OnvifError(OnvifError::Kind::Usage, "none");
}

// A fault in the body wins over the HTTP status: the rows use 200, 400 and 500 and all must come
// out as Kind::Fault. The error text falls back from the reason to the innermost subcode and then
// to the code value.
TEST(OnvifInterpretReply, FaultReasonReachesTheCallerWhateverTheStatus) {
    // text is the expected what(). subcode is the expected fault_subcode(), empty where the fault
    // has no Subcode element.
    struct Case {
        const char* name;
        long status;
        std::string fault;
        std::string text;
        std::string subcode;
    };
    // The rows walk down the fallbacks. With ter:Action wrapping ter:NoToken and no reason, the
    // inner ter:NoToken serves as both text and subcode. A reason holding one blank counts as
    // missing, so e:Receiver is shown. A SOAP 1.1 faultcode is not reported as a subcode, and
    // element names match with or without a prefix.
    const Case cases[] = {
        {"reason text", 400,
         "<e:Fault><e:Code><e:Value>e:Sender</e:Value><e:Subcode><e:Value>ter:NotAuthorized</e:Value></e:Subcode>"
         "</e:Code><e:Reason><e:Text xml:lang=\"en\">Sender not Authorized</e:Text></e:Reason></e:Fault>",
         "Sender not Authorized", "ter:NotAuthorized"},
        {"nested subcodes, no reason", 500,
         "<e:Fault><e:Code><e:Value>e:Receiver</e:Value><e:Subcode><e:Value>ter:Action</e:Value><e:Subcode>"
         "<e:Value>ter:NoToken</e:Value></e:Subcode></e:Subcode></e:Code></e:Fault>",
         "ter:NoToken", "ter:NoToken"},
        {"code only", 200, "<e:Fault><e:Code><e:Value>e:Receiver</e:Value></e:Code><e:Reason><e:Text> </e:Text>"
                           "</e:Reason></e:Fault>",
         "e:Receiver", ""},
        {"SOAP 1.1 fault", 500, "<Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>Bad profile</faultstring>"
                                "</Fault>",
         "Bad profile", ""},
        {"unprefixed", 400, "<Fault xmlns=\"http://www.w3.org/2003/05/soap-envelope\"><Code><Value>Sender</Value>"
                            "</Code><Reason><Text>Preset 7 is gone</Text></Reason></Fault>",
         "Preset 7 is gone", ""},
    };
    for (const Case& c : cases) {
        // The envelope prefix has to be "e" here, since the prefixed fault fragments rely on the
        // root element to declare it.
        const OnvifError e = error_of(c.status, envelope(c.fault, "e"));
        EXPECT_EQ(e.kind(), OnvifError::Kind::Fault) << c.name;
        EXPECT_EQ(std::string(e.what()), c.text) << c.name;
        EXPECT_EQ(e.fault_subcode(), c.subcode) << c.name;
    }
}

// Replies without a fault: an error status decides by itself and gives "HTTP" plus the number,
// whether the body is HTML or empty. With status 200 the same sort of body becomes BadReply,
// because then the content is what fails.
TEST(OnvifInterpretReply, StatusAndGarbage) {
    const OnvifError http = error_of(401, "<html>Unauthorized</html>");
    EXPECT_EQ(http.kind(), OnvifError::Kind::Http);
    EXPECT_STREQ(http.what(), "HTTP 401");
    // Status 401 alone counts as a refused sign-in; this reply has no fault subcode to go by.
    EXPECT_TRUE(http.not_authorized());

    // what() points into the temporary error, which lives until the whole comparison has finished.
    EXPECT_STREQ(error_of(503, "").what(), "HTTP 503");
    EXPECT_EQ(error_of(200, "not xml at all").kind(), OnvifError::Kind::BadReply);
    // Well-formed XML, but with no SOAP envelope or Body to look in.
    EXPECT_EQ(error_of(200, "<a><b/></a>").kind(), OnvifError::Kind::BadReply);

    // The operation is asked for by its bare name and found under the prefix x. The node handed
    // back keeps its full name, so later code has to compare local names as well.
    const Reply ok = interpret_reply(200, envelope("<x:GetProfilesResponse xmlns:x=\"u\"/>"), "GetProfilesResponse");
    EXPECT_STREQ(ok.body_child.name(), "x:GetProfilesResponse");
}

// A well-formed envelope is not enough: the Body must answer the operation asked.
TEST(OnvifInterpretReply, BodyWithoutTheOperationsResponseIsAnError) {
    // Opening and closing tags balance, so the text is well-formed. The refusal must come from the
    // name of the outermost element and not from a parse error, and 20000 levels must be read
    // without trouble.
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "<d>";
    for (int i = 0; i < 20000; ++i) deep += "</d>";
    // expected is the response name handed to interpret_reply, and text is the full message that
    // must come back.
    struct Case {
        const char* name;
        std::string body;
        const char* expected;
        std::string text;
    };
    // The message names the element that was found without its prefix, so t:GetPresetsResponse is
    // reported as GetPresetsResponse. The last row does contain the expected response with a
    // Manufacturer, so the document type declaration is the one reason left to refuse it.
    // Expanded, its entities would grow from 8 to 64 to 384 characters.
    const Case cases[] = {
        {"another operation's response", envelope("<t:GetPresetsResponse xmlns:t=\"u\"/>"),
         "GetDeviceInformationResponse", "the camera's answer holds no GetDeviceInformationResponse (found <GetPresetsResponse>)"},
        {"empty body", envelope(""), "GetPresetsResponse", "the camera's answer holds no GetPresetsResponse (found an empty Body)"},
        {"deeply nested element", envelope(deep), "GetProfilesResponse",
         "the camera's answer holds no GetProfilesResponse (found <d>)"},
        {"document type with nested entities",
         "<!DOCTYPE e [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]>" +
             envelope("<GetDeviceInformationResponse><Manufacturer>&c;</Manufacturer></GetDeviceInformationResponse>"),
         "GetDeviceInformationResponse", "the camera's answer carries a document type declaration"},
    };
    for (const Case& c : cases) {
        const OnvifError e = error_of(200, c.body, c.expected);
        EXPECT_EQ(e.kind(), OnvifError::Kind::BadReply) << c.name;
        EXPECT_EQ(std::string(e.what()), c.text) << c.name;
    }
}

// The check is split in two: interpret_reply accepts a Body that holds the right response element,
// and the parse functions then refuse a response that lacks a part they need.
TEST(OnvifInterpretReply, NeededPartsMissingInsideTheResponse) {
    const std::string no_manufacturer = envelope("<GetDeviceInformationResponse><Model>X</Model></GetDeviceInformationResponse>");
    // This call must succeed, although the Manufacturer is missing; the error belongs to the
    // parser below.
    const Reply info = interpret_reply(200, no_manufacturer, "GetDeviceInformationResponse");
    try {
        parse_device_information(info.body_child);
        ADD_FAILURE() << "a reply without a Manufacturer was read as success";
    } catch (const OnvifError& e) {
        EXPECT_STREQ(e.what(), "GetDeviceInformationResponse has no Manufacturer");
    }
    // The profile has a Name but no token attribute, and later requests address a profile by its
    // token.
    const Reply profiles = interpret_reply(
        200, envelope("<GetProfilesResponse><Profiles><Name>main</Name></Profiles></GetProfilesResponse>"),
        "GetProfilesResponse");
    EXPECT_THROW(parse_profiles(profiles.body_child), OnvifError);
    // An empty Manufacturer is the camera's answer, and no profiles at all is a valid list.
    EXPECT_EQ(parse_device_information(interpret_reply(200, envelope("<GetDeviceInformationResponse><Manufacturer/>"
                                                                     "</GetDeviceInformationResponse>"),
                                                       "GetDeviceInformationResponse")
                                           .body_child)
                  .manufacturer,
              "");
    // An empty response element gives an empty list and no error, in contrast to the profile
    // without a token above.
    EXPECT_TRUE(parse_profiles(interpret_reply(200, envelope("<GetProfilesResponse/>"), "GetProfilesResponse").body_child)
                    .empty());
}

// The part after the prefix decides, so the name matches with ter: or with no prefix at all.
// Status 400 is no refusal by itself, as the ter:NoToken line shows, and a transport error has no
// subcode to match.
TEST(OnvifErrorKinds, NotAuthorizedByLocalName) {
    EXPECT_TRUE(OnvifError(OnvifError::Kind::Fault, "x", 400, "ter:NotAuthorized").not_authorized());
    EXPECT_TRUE(OnvifError(OnvifError::Kind::Fault, "x", 500, "NotAuthorized").not_authorized());
    EXPECT_FALSE(OnvifError(OnvifError::Kind::Fault, "x", 400, "ter:NoToken").not_authorized());
    EXPECT_FALSE(OnvifError(OnvifError::Kind::Transport, "x").not_authorized());
}

// WS-Security's own fault codes refuse the sign-in too, recognised by their namespace
// (whatever the prefix), as a SOAP 1.2 Subcode or a SOAP 1.1 faultcode.
TEST(OnvifErrorKinds, WsSecurityFaultCodesByNamespace) {
    // The rows below bind different prefixes to this one namespace; it has to stay equal to the
    // one the fault reader compares with.
    const std::string wsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
    // decl is glued straight onto the Fault tag name, so it must start with a space or be empty.
    // Empty leaves the subcode's prefix unbound, which is a case of its own.
    auto soap12 = [](const std::string& decl, const std::string& subcode) {
        return "<e:Fault" + decl + "><e:Code><e:Value>e:Sender</e:Value><e:Subcode><e:Value>" + subcode +
               "</e:Value></e:Subcode></e:Code><e:Reason><e:Text>refused</e:Text></e:Reason></e:Fault>";
    };
    // The SOAP 1.1 shape: the code sits in faultcode, with no Code or Subcode around it. The e
    // prefix is again bound by the envelope.
    auto soap11 = [](const std::string& decl, const std::string& code) {
        return "<e:Fault" + decl + "><faultcode>" + code + "</faultcode><faultstring>refused</faultstring></e:Fault>";
    };
    struct Case {
        const char* name;
        long status;
        std::string fault;
        bool not_authorized;
    };
    // Namespace and code name must both fit. The text wsse:FailedAuthentication counts when wsse
    // is bound to the WS-Security namespace, and does not when it is bound to urn:other or to
    // nothing. UnsupportedAlgorithm has the right namespace but is no refusal. The binding may sit
    // on the Value element itself, and blanks around a faultcode are ignored.
    const Case cases[] = {
        {"1.2 FailedAuthentication", 400, soap12(" xmlns:wsse=\"" + wsse + "\"", "wsse:FailedAuthentication"), true},
        {"1.2 InvalidSecurityToken, odd prefix", 500, soap12(" xmlns:sec=\"" + wsse + "\"", "sec:InvalidSecurityToken"),
         true},
        {"1.2 declared on the Value", 400,
         "<e:Fault><e:Code><e:Value>e:Sender</e:Value><e:Subcode><e:Value xmlns:w=\"" + wsse +
             "\">w:FailedAuthentication</e:Value></e:Subcode></e:Code></e:Fault>",
         true},
        {"1.2 the prefix bound elsewhere", 400, soap12(" xmlns:wsse=\"urn:other\"", "wsse:FailedAuthentication"), false},
        {"1.2 the prefix unbound", 400, soap12("", "wsse:FailedAuthentication"), false},
        {"1.2 another WS-Security code", 400, soap12(" xmlns:wsse=\"" + wsse + "\"", "wsse:UnsupportedAlgorithm"), false},
        {"1.1 FailedAuthentication", 500, soap11(" xmlns:wsse=\"" + wsse + "\"", "wsse:FailedAuthentication"), true},
        {"1.1 InvalidSecurityToken", 200, soap11(" xmlns:x=\"" + wsse + "\"", " x:InvalidSecurityToken "), true},
        {"1.1 the prefix bound elsewhere", 500, soap11(" xmlns:wsse=\"urn:other\"", "wsse:FailedAuthentication"), false},
        {"1.1 Client", 500, soap11("", "SOAP-ENV:Client"), false},
        {"1.2 ter:NotAuthorized still", 400, soap12(" xmlns:ter=\"http://www.onvif.org/ver10/error\"", "ter:NotAuthorized"),
         true},
    };
    for (const Case& c : cases) {
        // As with other faults, the status does not matter: one of the refusals arrives with 200.
        const OnvifError e = error_of(c.status, envelope(c.fault, "e"));
        EXPECT_EQ(e.kind(), OnvifError::Kind::Fault) << c.name;
        EXPECT_EQ(e.not_authorized(), c.not_authorized) << c.name;
    }
}

// The same reply content under several prefix habits must read the same.
class OnvifPrefixStyles : public ::testing::TestWithParam<std::pair<std::string, std::string>> {
protected:
    // svc: prefix for the service namespace ("" = default namespace); tt likewise.
    Reply reply(const std::string& operation, const std::string& inner) {
        // Tests write their XML with the placeholder prefixes S and T, and this function swaps in
        // the pair under test. For the pair "" and "ns9", S:Preset becomes Preset and T:Name
        // becomes ns9:Name.
        const auto& [svc, tt] = GetParam();
        std::string text = inner;
        // The search goes on behind the inserted text, so a replacement is not scanned again and
        // the loop ends even if it contained the pattern.
        auto replace_all = [&](const std::string& from, const std::string& to) {
            for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
                text.replace(pos, from.size(), to);
        };
        // The patterns include the opening bracket, so tag names change while attribute values and
        // text stay as written.
        replace_all("<S:", svc.empty() ? "<" : "<" + svc + ":");
        replace_all("</S:", svc.empty() ? "</" : "</" + svc + ":");
        replace_all("<T:", "<" + tt + ":");
        replace_all("</T:", "</" + tt + ":");
        // Declared on the operation element, so the children inherit it. In the default namespace
        // form this is what puts the unprefixed elements into urn:svc.
        const std::string svc_decl = svc.empty() ? "xmlns=\"urn:svc\"" : "xmlns:" + svc + "=\"urn:svc\"";
        const std::string op = (svc.empty() ? "" : svc + ":") + operation;
        // Stored in the fixture, so the XML text outlives this call; the next reply() overwrites
        // it. The envelope prefix differs from the service prefixes in the parameter list, so the
        // declarations do not collide.
        keep_ = envelope("<" + op + " " + svc_decl + " xmlns:" + tt + "=\"urn:tt\">" + text + "</" + op + ">", "SOAP-ENV");
        return interpret_reply(200, keep_, operation);
    }
    std::string keep_;
};

TEST_P(OnvifPrefixStyles, ProfilesConfigurationsPresets) {
    // The second name has blanks around it and must come back trimmed, as "sub".
    const Reply profiles = reply("GetProfilesResponse",
                                 "<S:Profiles token=\"P1\" fixed=\"true\"><T:Name>main</T:Name></S:Profiles>"
                                 "<S:Profiles token=\"P2\"><T:Name> sub </T:Name></S:Profiles>");
    const auto p = parse_profiles(profiles.body_child);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].token, "P1");
    EXPECT_EQ(p[1].name, "sub");

    // C1 has both speeds, C2 leaves out Zoom, C3 has no DefaultPTZSpeed, and C4 has one unreadable
    // number. All four must be listed: an absent or broken speed does not drop its configuration.
    const Reply configs = reply(
        "GetConfigurationsResponse",
        "<S:PTZConfiguration token=\"C1\"><T:Name>ptz</T:Name><T:UseCount>1</T:UseCount><T:NodeToken>N</T:NodeToken>"
        "<T:DefaultPTZSpeed><T:PanTilt x=\"0.5\" y=\"-1\" space=\"urn:space\"/><T:Zoom x=\"1E-1\"/></T:DefaultPTZSpeed>"
        "</S:PTZConfiguration>"
        "<S:PTZConfiguration token=\"C2\"><T:Name>no zoom</T:Name><T:DefaultPTZSpeed><T:PanTilt x=\"1\" y=\"1\"/>"
        "</T:DefaultPTZSpeed></S:PTZConfiguration>"
        "<S:PTZConfiguration token=\"C3\"><T:Name>no speed</T:Name></S:PTZConfiguration>"
        "<S:PTZConfiguration token=\"C4\"><T:DefaultPTZSpeed><T:PanTilt x=\"0,5\" y=\"1\"/><T:Zoom x=\"0.2\"/>"
        "</T:DefaultPTZSpeed></S:PTZConfiguration>");
    const auto c = parse_configurations(configs.body_child);
    ASSERT_EQ(c.size(), 4u);
    // Fatal on purpose, since the lines below dereference these optionals.
    ASSERT_TRUE(c[0].default_speed && c[0].default_speed->pan_tilt && c[0].default_speed->zoom);
    EXPECT_EQ(c[0].node_token, "N");
    EXPECT_DOUBLE_EQ(c[0].default_speed->pan_tilt->x, 0.5);
    EXPECT_DOUBLE_EQ(c[0].default_speed->pan_tilt->y, -1);
    EXPECT_EQ(c[0].default_speed->pan_tilt->space, "urn:space");
    // Sent as 1E-1, so exponent notation has to be understood.
    EXPECT_DOUBLE_EQ(c[0].default_speed->zoom->x, 0.1);
    ASSERT_TRUE(c[1].default_speed);
    EXPECT_TRUE(c[1].default_speed->pan_tilt);
    // An axis the camera leaves out stays without a value and is not turned into zero.
    EXPECT_FALSE(c[1].default_speed->zoom);
    EXPECT_FALSE(c[2].default_speed);
    ASSERT_TRUE(c[3].default_speed);
    // One bad coordinate discards the whole PanTilt, even though its y is a good number; the Zoom
    // beside it is kept.
    EXPECT_FALSE(c[3].default_speed->pan_tilt) << "a decimal comma is no number";
    EXPECT_TRUE(c[3].default_speed->zoom);

    // Absent and empty are kept apart. A preset without a token or without a name stays in the
    // list with that field unset, while an empty Name element gives an empty string.
    const Reply presets = reply("GetPresetsResponse",
                                "<S:Preset token=\"1\"><T:Name>Brama wjazdowa</T:Name></S:Preset>"
                                "<S:Preset><T:Name>no token</T:Name></S:Preset>"
                                "<S:Preset token=\"3\"/>"
                                "<S:Preset token=\"4\"><T:Name></T:Name></S:Preset>");
    const auto pr = parse_presets(presets.body_child);
    ASSERT_EQ(pr.size(), 4u);
    EXPECT_EQ(pr[0].token, "1");
    EXPECT_EQ(pr[0].name, "Brama wjazdowa");
    EXPECT_FALSE(pr[1].token);
    EXPECT_EQ(pr[1].name, "no token");
    EXPECT_FALSE(pr[2].name);
    EXPECT_EQ(pr[3].name, "") << "an empty name is a value";
}

TEST_P(OnvifPrefixStyles, DeviceInformationSetPresetAndAddresses) {
    // The Reply is a temporary that is gone after this statement, so the parsed information has to
    // own its strings.
    const auto info = parse_device_information(
        reply("GetDeviceInformationResponse",
              "<S:Manufacturer>  Acme \n</S:Manufacturer><S:Model>X</S:Model><S:SerialNumber>7</S:SerialNumber>")
            .body_child);
    EXPECT_EQ(info.manufacturer, "Acme");
    EXPECT_EQ(info.model, "X");
    // Left out of the reply, yet no error: the firmware version falls back to an empty string,
    // whereas a missing Manufacturer makes the parser throw.
    EXPECT_EQ(info.firmware_version, "");

    // The new token may come in a PresetToken child or as bare text in the response element.
    // Blanks are trimmed, and a response with neither is an error, because there would be no token
    // to hand on.
    EXPECT_EQ(parse_set_preset(reply("SetPresetResponse", "<S:PresetToken> 12 </S:PresetToken>").body_child), "12");
    EXPECT_EQ(parse_set_preset(reply("SetPresetResponse", "13").body_child), "13") << "the bare token";
    EXPECT_THROW(parse_set_preset(reply("SetPresetResponse", "").body_child), OnvifError);

    // Line breaks around an address must be removed, or it could not be used as a URL.
    const auto caps = parse_capabilities(
        reply("GetCapabilitiesResponse", "<S:Capabilities><T:Media><T:XAddr>\n http://h/m \n</T:XAddr></T:Media>"
                                         "<T:PTZ><T:XAddr>http://h/p</T:XAddr></T:PTZ></S:Capabilities>")
            .body_child);
    EXPECT_EQ(caps.media, "http://h/m");
    EXPECT_EQ(caps.ptz, "http://h/p");
    // A service the camera does not list is left unset and is no error.
    const auto none = parse_capabilities(reply("GetCapabilitiesResponse", "<S:Capabilities/>").body_child);
    EXPECT_FALSE(none.media);
    EXPECT_FALSE(none.ptz);
}

// The pairs are service prefix and type prefix. The empty one stands for a default namespace, and
// the others show that the choice of prefix has no effect. Each TEST_P above runs once per pair.
INSTANTIATE_TEST_SUITE_P(Prefixes, OnvifPrefixStyles,
                         ::testing::Values(std::pair<std::string, std::string>{"tptz", "tt"},
                                           std::pair<std::string, std::string>{"", "ns9"},
                                           std::pair<std::string, std::string>{"SOAP-ENC2", "a"}));

// The ver20 media service is placed before the ver10 one on purpose: taking the first namespace
// that mentions media would return the media2 address.
TEST(OnvifParseServices, MatchesByNamespace) {
    const Reply r = interpret_reply(
        200, envelope("<d:GetServicesResponse xmlns:d=\"x\">"
                      "<d:Service><d:Namespace>http://www.onvif.org/ver20/ptz/wsdl</d:Namespace>"
                      "<d:XAddr>http://h/ptz</d:XAddr></d:Service>"
                      "<d:Service><d:Namespace>http://www.onvif.org/ver20/media/wsdl</d:Namespace>"
                      "<d:XAddr>http://h/media2</d:XAddr></d:Service>"
                      "<d:Service><d:Namespace>http://www.onvif.org/ver10/media/wsdl</d:Namespace>"
                      "<d:XAddr>http://h/media</d:XAddr></d:Service></d:GetServicesResponse>"),
        "GetServicesResponse");
    const ServiceAddresses a = parse_services(r.body_child);
    EXPECT_EQ(a.media, "http://h/media") << "the ver10 media service, whose GetProfiles we call";
    EXPECT_EQ(a.ptz, "http://h/ptz");
}

// GetSystemDateAndTime: UTC first, then local, then our clock.
TEST(OnvifCameraClock, OffsetFromReply) {
    // The offset is the camera's time minus ours in whole seconds, and the extra 200 ms must not
    // show. From 10:00:00.200 to 12:00:00 is 7199.8 s, which would be cut to 7199, but exactly two
    // hours are expected.
    const auto ours_whole = sys_days{year{2025} / June / 1} + hours{10};
    const auto ours = ours_whole + milliseconds{200};
    const std::string utc = "<tt:UTCDateTime><tt:Time><tt:Hour>12</tt:Hour><tt:Minute>0</tt:Minute>"
                            "<tt:Second>0</tt:Second></tt:Time><tt:Date><tt:Year>2025</tt:Year><tt:Month>6</tt:Month>"
                            "<tt:Day>1</tt:Day></tt:Date></tt:UTCDateTime>";
    const std::string local = "<tt:LocalDateTime><tt:Time><tt:Hour>9</tt:Hour><tt:Minute>30</tt:Minute>"
                              "<tt:Second>0</tt:Second></tt:Time><tt:Date><tt:Year>2025</tt:Year>"
                              "<tt:Month>6</tt:Month><tt:Day>1</tt:Day></tt:Date></tt:LocalDateTime>";
    const std::string reset = "<tt:UTCDateTime><tt:Time><tt:Hour>0</tt:Hour><tt:Minute>0</tt:Minute>"
                              "<tt:Second>5</tt:Second></tt:Time><tt:Date><tt:Year>1970</tt:Year>"
                              "<tt:Month>1</tt:Month><tt:Day>1</tt:Day></tt:Date></tt:UTCDateTime>";
    // Both halves are impossible: hour 25, and the 30th of February.
    const std::string broken = "<tt:UTCDateTime><tt:Time><tt:Hour>25</tt:Hour><tt:Minute>0</tt:Minute>"
                               "<tt:Second>0</tt:Second></tt:Time><tt:Date><tt:Year>2025</tt:Year>"
                               "<tt:Month>2</tt:Month><tt:Day>30</tt:Day></tt:Date></tt:UTCDateTime>";
    struct Case {
        const char* name;
        std::string inner;
        ClockReading::Source source;
        seconds offset;
    };
    // UTC is taken when it is usable, even with a local time beside it. A local time is compared
    // as if it were UTC: 9:30 against 10:00 gives minus 30 minutes. A camera reset to 1970 is
    // still believed, with a large negative offset, since its own clock is what matters. With
    // neither, our clock applies and the offset is zero.
    const Case cases[] = {
        {"utc", utc + local, ClockReading::Source::Utc, hours{2}},
        {"local only", local, ClockReading::Source::Local, -minutes{30}},
        {"broken utc, local", broken + local, ClockReading::Source::Local, -minutes{30}},
        {"reset to 1970", reset, ClockReading::Source::Utc,
         duration_cast<seconds>(sys_days{year{1970} / 1 / 1} + seconds{5} - ours_whole)},
        {"neither", "", ClockReading::Source::Ours, seconds{0}},
    };
    for (const Case& c : cases) {
        const std::string text = envelope("<tds:GetSystemDateAndTimeResponse xmlns:tds=\"d\" xmlns:tt=\"t\">"
                                          "<tds:SystemDateAndTime><tt:DateTimeType>NTP</tt:DateTimeType>" +
                                          c.inner + "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
        const Reply r = interpret_reply(200, text, "GetSystemDateAndTimeResponse");
        const ClockReading reading = read_camera_clock(r.body_child, ours);
        EXPECT_EQ(reading.source, c.source) << c.name;
        EXPECT_EQ(reading.offset, c.offset) << c.name;
    }
}

// Garbage dates from a camera (years a valid calendar date still allows) are no clock
// reading: such a UTCDateTime counts as missing.
TEST(OnvifCameraClock, ImplausibleYearsFallBack) {
    // A whole hour with no fraction, so the expected offsets below are exact.
    const auto ours = sys_days{year{2025} / June / 1} + hours{10};
    // The time of day is fixed at 10:00:00 and the year, month and day vary. The elements carry no
    // prefix, unlike those in the test above.
    auto utc = [](const std::string& y, const char* month = "6", const char* day = "1") {
        return "<UTCDateTime><Time><Hour>10</Hour><Minute>0</Minute><Second>0</Second></Time><Date><Year>" + y +
               "</Year><Month>" + month + "</Month><Day>" + day + "</Day></Date></UTCDateTime>";
    };
    const std::string local = "<LocalDateTime><Time><Hour>12</Hour><Minute>0</Minute><Second>0</Second></Time>"
                              "<Date><Year>2025</Year><Month>6</Month><Day>1</Day></Date></LocalDateTime>";
    struct Case {
        std::string inner;
        ClockReading::Source source;
        seconds offset;
    };
    // The limits are tested from both sides: 1900-01-01 and 2200-12-31 are accepted, while the
    // days just outside, 1899-12-31 and 2201-01-01, are not. 2147483647 still fits a 32-bit int
    // but is far beyond what a chrono year can hold, so the number has to be checked before it
    // becomes a date. A refused year still lets the local time be used.
    const Case cases[] = {
        {utc("0"), ClockReading::Source::Ours, seconds{0}},
        {utc("9999", "12", "31"), ClockReading::Source::Ours, seconds{0}},
        {utc("9999") + local, ClockReading::Source::Local, hours{2}},
        {utc("32767"), ClockReading::Source::Ours, seconds{0}},
        {utc("-32767"), ClockReading::Source::Ours, seconds{0}},
        {utc("2147483647"), ClockReading::Source::Ours, seconds{0}},
        {utc("1899", "12", "31"), ClockReading::Source::Ours, seconds{0}},
        {utc("2201", "1", "1"), ClockReading::Source::Ours, seconds{0}},
        {utc("1900", "1", "1"), ClockReading::Source::Utc,
         duration_cast<seconds>(sys_days{year{1900} / 1 / 1} + hours{10} - ours)},
        {utc("2200", "12", "31"), ClockReading::Source::Utc,
         duration_cast<seconds>(sys_days{year{2200} / 12 / 31} + hours{10} - ours)},
    };
    for (const Case& c : cases) {
        const Reply r = interpret_reply(
            200, envelope("<GetSystemDateAndTimeResponse><SystemDateAndTime>" + c.inner +
                          "</SystemDateAndTime></GetSystemDateAndTimeResponse>"),
            "GetSystemDateAndTimeResponse");
        const ClockReading reading = read_camera_clock(r.body_child, ours);
        EXPECT_EQ(reading.source, c.source) << c.inner;
        EXPECT_EQ(reading.offset, c.offset) << c.inner;
    }
}

TEST(OnvifCameraClock, EqualClocksGiveNoOffset) {
    // The reply drops fractions: a camera at 10:00:00.900 says 10:00:00.
    const auto camera_second = sys_days{year{2025} / 6 / 1} + hours{10};
    const std::string text = envelope(
        "<GetSystemDateAndTimeResponse><SystemDateAndTime><UTCDateTime><Time><Hour>10</Hour><Minute>0</Minute>"
        "<Second>0</Second></Time><Date><Year>2025</Year><Month>6</Month><Day>1</Day></Date></UTCDateTime>"
        "</SystemDateAndTime></GetSystemDateAndTimeResponse>");
    const Reply r = interpret_reply(200, text, "GetSystemDateAndTimeResponse");
    // Our clock has to be cut to whole seconds as well. At 900 ms the raw difference is -0.9 s,
    // and rounding it to the nearest second would report -1.
    for (int ms : {0, 300, 900})
        EXPECT_EQ(read_camera_clock(r.body_child, camera_second + milliseconds{ms}).offset, seconds{0}) << ms;
}

}  // namespace
}  // namespace kavrel::onvif
