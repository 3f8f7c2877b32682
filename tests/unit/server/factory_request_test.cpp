// The request builders and the answer reader, without a network.
#include <gtest/gtest.h>
#include <json/writer.h>

#include "server/dealer_state.h"
#include "server/factory_answer.h"
#include "server/factory_client.h"
#include "app/text_codec.h"

using namespace velmora;

namespace {

// Bytes other than letters, digits and - . _ ~ turn into % and two uppercase hex digits. The
// character in the fifth case is three UTF-8 bytes and so gives three groups. The last input is
// built with an explicit length of 3, because a plain literal would end at its leading NUL and the
// case would test an empty string.
TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"SN0123abcXYZ-._~", "SN0123abcXYZ-._~"},
        {"a b", "a%20b"},
        {"a&b=c?d#e/f+g%h", "a%26b%3Dc%3Fd%23e%2Ff%2Bg%25h"},
        {"中", "%E4%B8%AD"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
}

// The bodies are compared as whole strings, so member order and the absence of spaces are part of
// what is fixed here. Empty arguments still produce their member with an empty value, and
// overwrite goes out as the string "true", not as a JSON boolean.
TEST(RequestBodies, CompactWithMembersInOrderAndValuesEscaped) {
    struct Case {
        std::string name, got, want;
    };
    const std::vector<Case> cases = {
        {"login", BuildLoginBody("dealer", "pw", "cid", "secret"),
         R"({"accountName":"dealer","password":"pw","clientId":"cid","clientSecret":"secret"})"},
        {"login escapes", BuildLoginBody("a\"b", "c\\d\n", "", "\t"),
         R"({"accountName":"a\"b","password":"c\\d\n","clientId":"","clientSecret":"\t"})"},
        {"report", BuildReportBody("VLM1", "SN1", "uu", "8986", "", "M-1"),
         R"({"id":"VLM1","sn":"SN1","uuid":"uu","iccid":"8986","isolationId":"","oemModel":"M-1","overwrite":"true"})"},
        {"report keeps Chinese and escapes control bytes", BuildReportBody("", "", "", "", "", "型号\x01"),
         "{\"id\":\"\",\"sn\":\"\",\"uuid\":\"\",\"iccid\":\"\",\"isolationId\":\"\","
         "\"oemModel\":\"型号\\u0001\",\"overwrite\":\"true\"}"},
        {"auth result", BuildAuthResultBody("VLM\"9"), R"({"P2pID":"VLM\"9"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.name;
        // Whatever went in, what comes out is JSON that reads back to the same values.
        EXPECT_TRUE(ParseFactoryAnswer(c.got).root.isObject()) << c.name;
    }
    // The table above only proves that the result parses as an object. This step proves the values
    // survive: the quote, the backslash and the newline come back as the single characters that
    // went in.
    Json::Value back = ParseFactoryAnswer(BuildLoginBody("a\"b", "c\\d\n", "", "\t")).root;
    EXPECT_EQ(back["accountName"].asString(), "a\"b");
    EXPECT_EQ(back["password"].asString(), "c\\d\n");
}

// Bodies have always been escaped by jsoncpp (raw UTF-8); the station's own escaping must write
// exactly the same bytes for anything a camera, the operator or the server hands it.
TEST(RequestBodies, StringsAreEscapedByteForByteAsJsoncppWritesThem) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    auto jsoncpp = [&](const std::string& s) { return Json::writeString(writer, Json::Value(s.data(), s.data() + s.size())); };
    std::vector<std::string> texts = {"", "plain", "\"", "\\", "/", "\b\f\n\r\t", std::string("\0x", 2),
                                      "\x1f\x7f", "测试 型号", "\xff\xfe broken UTF-8 \xe4\xb8", "\x1b]0;title\x07"};
    // Every byte value once, and random byte strings.
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    texts.push_back(all);
    unsigned seed = 20261231;
    for (int i = 0; i < 2000; ++i) {
        std::string t;
        for (int n = i % 24; n > 0; --n) t += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
        texts.push_back(t);
    }
    for (const std::string& t : texts) ASSERT_EQ(JsonQuoted(t), jsoncpp(t)) << testing::PrintToString(t);
}

// Only the values are encoded; the base address is copied with its colon and slashes intact. An
// empty value keeps its key, as in sn=&uid=, so the query has the same shape for each input.
TEST(RequestUrls, QueryValuesArePercentEncoded) {
    EXPECT_EQ(BuildApplyUrl("http://h:1", "SN1", "U1"),
              "http://h:1/api/partner/authLimit/apply?sn=SN1&uid=U1&type=P2PID");
    EXPECT_EQ(BuildApplyUrl("http://h", "", ""),
              "http://h/api/partner/authLimit/apply?sn=&uid=&type=P2PID");
    EXPECT_EQ(BuildApplyUrl("http://h", "S&N", "u id"),
              "http://h/api/partner/authLimit/apply?sn=S%26N&uid=u%20id&type=P2PID");
    // A raw # would start the URL fragment, and the type parameter behind it would not reach the
    // server. Encoded as %23 it remains part of the id value.
    EXPECT_EQ(BuildResultUrl("http://h", "SN1", "U1", "VLM#1"),
              "http://h/api/partner/authLimit/result?sn=SN1&uid=U1&id=VLM%231&type=P2PID");
}

// r is the UTF-8 form of U+FFFD. One replacement is written for each ill-formed byte, not for each
// broken sequence: the three surrogate bytes ED A0 80 give three, and the four bytes of F4 90 80
// 80 give four. Text ends at the first NUL, so the nine bytes of the last case shrink to "ok".
TEST(AnswerText, UtfEightPassesIllFormedBytesBecomeReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string name, in, out;
    };
    const std::vector<Case> cases = {
        {"ascii", "{\"a\":1}", "{\"a\":1}"},
        {"chinese", "账号或密码错误", "账号或密码错误"},
        {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80z", "a" + r + "z"},
        {"gbk bytes", "\xD5\xCB", r + r},
        {"truncated sequence", "\xE4\xB8", r + r},
        {"overlong slash", "\xC0\xAF", r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"cut at NUL", std::string("ok\0hidden", 9), "ok"},
    };
    for (const auto& c : cases) {
        std::string got = AnswerToStationText(c.in);
        EXPECT_EQ(got, c.out) << c.name;
        EXPECT_TRUE(IsValidUtf8(got)) << c.name;
    }
}

// A null root means the body could not be parsed; an array or string root is not null but still
// reads as a failure with code 0 and no message. Wrong member types fall back one by one: code
// "12" gives 0, 7.0 gives 7, 1e20 does not fit an int and gives 0, and the number 42 becomes the
// message "42". Nesting beyond kMaxAnswerNesting ends like unparsable text, with a null root.
TEST(AnswerEnvelope, ReadsMembersAndToleratesWrongTypes) {
    struct Case {
        std::string name, body;
        bool success;
        int code;
        std::string message;
        bool rootNull;
    };
    const std::vector<Case> cases = {
        {"success", R"({"success":true,"code":0,"message":"","data":{}})", true, 0, "", false},
        {"refusal", R"({"success":false,"code":100000004,"message":"令牌已过期"})", false,
         100000004, "令牌已过期", false},
        {"not JSON", "<html>oops</html>", false, 0, "", true},
        {"empty", "", false, 0, "", true},
        {"half an object", R"({"success":true,"message":"x")", false, 0, "", true},
        {"array root", "[1,2,3]", false, 0, "", false},
        {"string root", "\"success\"", false, 0, "", false},
        {"wrong member types", R"({"success":"yes","code":"12","message":{"a":1}})", false, 0, "",
         false},
        {"numbers as flags and text", R"({"success":1,"code":7.0,"message":42})", true, 7, "42",
         false},
        {"code out of int range", R"({"success":false,"code":1e20,"message":null})", false, 0, "",
         false},
        {"deep nesting", std::string(5000, '[') + std::string(5000, ']'), false, 0, "", true},
        {"nesting one past the limit", std::string(kMaxAnswerNesting + 1, '[') +
                                           std::string(kMaxAnswerNesting + 1, ']'),
         false, 0, "", true},
        {"nesting at the limit", std::string(kMaxAnswerNesting - 1, '[') +
                                     std::string(kMaxAnswerNesting - 1, ']'),
         false, 0, "", false},
    };
    for (const auto& c : cases) {
        FactoryAnswer a = ParseFactoryAnswer(c.body);
        EXPECT_EQ(a.success, c.success) << c.name;
        EXPECT_EQ(a.code, c.code) << c.name;
        EXPECT_EQ(a.message, c.message) << c.name;
        EXPECT_EQ(a.root.isNull(), c.rootNull) << c.name;
    }
}

// Both conditions must hold: success is false and the code is 100000004 or 100000005. The fourth
// case carries a matching code in a successful answer and is not a rejection; unparsable text
// reads as code 0 and is not one either.
TEST(AnswerEnvelope, TokenRejectionOnlyForTheTwoCodesOfAFailure) {
    struct Case {
        std::string body;
        bool rejected;
    };
    const std::vector<Case> cases = {
        {R"({"success":false,"code":100000004})", true},
        {R"({"success":false,"code":100000005})", true},
        {R"({"success":false,"code":100000003})", false},
        {R"({"success":true,"code":100000004})", false},
        {"garbage", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseFactoryAnswer(c.body).TokenRejected(), c.rejected) << c.body;
}

// The token and openId sit directly in data, while advanced sits in extData. The link and the name
// are one level deeper, in an object that is itself called appLink and holds a member of the same
// name.
TEST(TypedAnswers, ReadTheirPayloads) {
    LoginAnswer login = ReadLoginAnswer(
        R"({"success":true,"data":{"accessToken":"t1","openId":"o1","extData":{"advanced":true,)"
        R"("appLink":{"appLink":"http://a/b","appName":"Name"}}}})");
    EXPECT_TRUE(login.envelope.success);
    EXPECT_EQ(login.accessToken, "t1");
    EXPECT_EQ(login.openId, "o1");
    EXPECT_TRUE(login.advanced);
    EXPECT_EQ(login.appLink, "http://a/b");
    EXPECT_EQ(login.appName, "Name");

    // A token with a control character would end up as header lines of the next request.
    for (const char* token : {"tok\r\nX-Evil: 1", "tok\n", "t\tok", "tok\x7f"}) {
        // The body goes through the JSON writer so that the control characters are escaped into
        // valid JSON. The reader decodes them again, and its token check then meets the real
        // characters rather than a parse error.
        Json::Value body;
        body["success"] = true;
        body["data"]["accessToken"] = token;
        LoginAnswer bad = ReadLoginAnswer(Json::writeString(Json::StreamWriterBuilder(), body));
        // The answer said success, yet the envelope is turned into a failure and the token is
        // emptied, so a caller that looks at either one cannot go on with it.
        EXPECT_FALSE(bad.envelope.success) << token;
        EXPECT_EQ(bad.envelope.message, kBadTokenMessage);
        EXPECT_TRUE(bad.accessToken.empty());
    }

    // extData is a string here instead of an object. The login still counts as successful, and the
    // fields that would come from it keep false and empty values.
    LoginAnswer flat = ReadLoginAnswer(R"({"success":true,"data":{"extData":"none"}})");
    EXPECT_TRUE(flat.envelope.success);
    EXPECT_FALSE(flat.advanced);
    EXPECT_EQ(flat.appLink, "");

    EXPECT_TRUE(ReadReportAnswer(R"({"success":true,"data":{"bind":true}})").bind);
    EXPECT_FALSE(ReadReportAnswer(R"({"success":true,"data":{"bind":false}})").bind);
    EXPECT_FALSE(ReadReportAnswer(R"({"success":true,"data":[true]})").bind);

    ApplyAnswer apply =
        ReadApplyAnswer(R"({"success":true,"data":{"applied":true,"authCode":"VMA1:S:V:00"}})");
    EXPECT_TRUE(apply.applied);
    EXPECT_EQ(apply.authCode, "VMA1:S:V:00");

    // remaining() is total minus used, 10 - 3 = 7. In the second answer the difference would be
    // -2147483649, one below the smallest 32-bit int, where plain signed subtraction is undefined
    // behaviour.
    PoolAnswer pool = ReadPoolAnswer(R"({"success":true,"data":{"total":10,"used":3}})");
    EXPECT_EQ(pool.total, 10);
    EXPECT_EQ(pool.used, 3);
    EXPECT_EQ(pool.remaining(), 7);
    PoolAnswer extreme = ReadPoolAnswer(R"({"success":true,"data":{"total":-2147483648,"used":1}})");
    EXPECT_EQ(extreme.total, INT_MIN);
    EXPECT_EQ(extreme.remaining(), INT_MIN) << "held within int, no overflow";
}

}  // namespace
