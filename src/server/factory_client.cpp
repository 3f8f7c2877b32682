#include "server/factory_client.h"

#include <curl/curl.h>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "app/shown_text.h"

namespace velmora {

namespace {

constexpr const char* kParameterError = "参数错误";

// libcurl's global initialisation is not thread-safe and must happen once per process; it is
// released by the process's end (the station calls curl_global_cleanup at shutdown itself).
bool GlobalCurlReady() {
    // The outcome of the one initialisation is kept in `ready`. A failure is therefore not tried
    // again: each later client gets a null handle and its Perform returns -1.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; });
    return ready;
}

// Collects one answer across the write callbacks. tooLarge tells a refusal by the cap apart from
// other write errors, which libcurl reports with the same code.
struct Received {
    std::string bytes;
    bool tooLarge = false;
};

// Stops the transfer (libcurl then fails with a write error) once the answer would pass the cap.
size_t AppendChunk(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    const size_t n = size * count;
    // The stored size never passes the cap, so this subtraction cannot wrap, whereas adding n to
    // the size first could. With 1,048,000 bytes held, 576 more fit; a chunk of 16,384 is refused
    // whole.
    if (n > kMaxFactoryAnswerBytes - received->bytes.size()) {
        received->tooLarge = true;
        // Returning a count other than n is what makes libcurl abort the transfer. An empty chunk
        // also returns 0, but there 0 equals n and is no error.
        return 0;
    }
    received->bytes.append(data, n);
    return n;
}

// Header values come partly from the server (the access token); a CR or LF there would add
// header lines of the server's choosing to our next request.
bool HasControlCharacter(std::string_view text) {
    // The bytes are read as unsigned: with a signed char, UTF-8 bytes from 0x80 up would be
    // negative and count as below 0x20. Tab is refused along with CR and LF.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Owns the header list. libcurl uses the list without copying it, so this object has to live until
// the transfer is over.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool Add(const std::string& line) {
        // curl_slist_append copies the text, so a temporary string is fine. On failure it returns
        // null and leaves the old list intact, which is why `list` is replaced only after the
        // check.
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) return false;
        list = next;
        return true;
    }
};

// Finds the path anywhere in the URL, so Get and Post are covered as well as Login. The result
// decides whether the token header is sent and whether the answer body appears in the diagnostics.
bool IsLoginUrl(std::string_view url) { return url.find(kLoginPath) != std::string_view::npos; }

// Appends `value` as a JSON string literal, quotes included, written as jsoncpp writes it with
// raw UTF-8 (the server has always read that form): the quote, the backslash and the control
// characters escaped, every other byte as it is. Written here, not through jsoncpp, so a body
// that holds a password is built in one buffer that the caller wipes, with no copies left in
// freed memory.
void AppendJsonQuoted(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// A compact object with the members in the given order (jsoncpp would sort them by name). The
// buffer is sized for the longest escaping up front, so it is never moved while it grows.
std::string OrderedObject(std::initializer_list<std::pair<const char*, std::string_view>> members) {
    std::size_t most = 2;
    for (const auto& [name, value] : members) most += 6 * (std::strlen(name) + value.size()) + 6;
    std::string out;
    out.reserve(most);
    out += '{';
    bool first = true;
    for (const auto& [name, value] : members) {
        if (!first) out += ',';
        first = false;
        AppendJsonQuoted(out, name);
        out += ':';
        AppendJsonQuoted(out, value);
    }
    out += '}';
    return out;
}

}  // namespace

FactoryDiagnostics StandardFactoryDiagnostics() {
    return [](bool error, std::string_view line) {
        std::ostream& out = error ? std::cerr : std::cout;
        // The line is written as it comes, so the caller supplies the line break. The flush makes
        // it visible at once even when the output is buffered.
        out << line;
        out.flush();
    };
}

std::string PercentEncode(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    // The unsigned type keeps c >> 4 within 0 to 15, the valid indexes of `hex`. A space becomes
    // %20, and the three bytes E4 B8 AD become %E4%B8%AD.
    for (unsigned char c : value) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string JsonQuoted(std::string_view value) {
    std::string out;
    AppendJsonQuoted(out, value);
    return out;
}

std::string BuildLoginBody(std::string_view account, std::string_view password,
                           std::string_view clientId, std::string_view clientSecret) {
    return OrderedObject({{"accountName", account},
                          {"password", password},
                          {"clientId", clientId},
                          {"clientSecret", clientSecret}});
}

std::string BuildReportBody(std::string_view id, std::string_view sn, std::string_view uuid,
                            std::string_view iccid, std::string_view isolationId,
                            std::string_view oemModel) {
    // The parameter order here differs from ReportDevice's, and all of them are string views, so
    // the compiler does not notice a swap. "overwrite" goes out as the string "true", not as a
    // JSON boolean.
    return OrderedObject({{"id", id},
                          {"sn", sn},
                          {"uuid", uuid},
                          {"iccid", iccid},
                          {"isolationId", isolationId},
                          {"oemModel", oemModel},
                          {"overwrite", "true"}});
}

std::string BuildAuthResultBody(std::string_view p2pId) {
    return OrderedObject({{"P2pID", p2pId}});
}

std::string BuildApplyUrl(std::string_view baseUrl, std::string_view sn, std::string_view uid) {
    std::string url(baseUrl);
    url += kApplyPath;
    // Only the values are encoded. Empty ones keep their names: sn "A 1" with an empty uid gives
    // ?sn=A%201&uid=&type=P2PID.
    url += "?sn=" + PercentEncode(sn);
    url += "&uid=" + PercentEncode(uid);
    url += "&type=P2PID";
    return url;
}

std::string BuildResultUrl(std::string_view baseUrl, std::string_view sn, std::string_view uid,
                           std::string_view p2pId) {
    std::string url(baseUrl);
    url += kResultPath;
    url += "?sn=" + PercentEncode(sn);
    url += "&uid=" + PercentEncode(uid);
    url += "&id=" + PercentEncode(p2pId);
    url += "&type=P2PID";
    return url;
}

std::string AnswerToStationText(std::string_view body) {
    // Without a NUL, find returns npos and substr keeps the whole body.
    body = body.substr(0, body.find('\0'));
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(body.size());
    size_t i = 0;
    while (i < body.size()) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        // The length test comes before the loop so that a sequence cut off at the end of the body
        // is never read past its end.
        bool ok = len != 0 && i + len <= body.size();
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(body[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
            } else {
                // Each continuation byte adds six bits. For E4 B8 AD, cp goes from 4 to 0x138 to
                // 0x4E2D, which is the code point U+4E2D.
                cp = (cp << 6) | (cc & 0x3F);
            }
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are ill-formed too.
        if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                   (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) {
            ok = false;
        }
        if (ok) {
            out.append(body.substr(i, len));
            i += len;
        } else {
            // Only the first byte is skipped, so decoding resumes at the very next one and no
            // valid character after the damage is lost. E4 B8 followed by "A" gives two
            // replacement characters and then "A".
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

CFactoryClient::CFactoryClient(const FactoryEndpoint& endpoint, const DealerState& dealer)
    : endpoint_(endpoint), dealer_(dealer) {
    // Construction reports no error. If libcurl cannot start, the handle stays null, HasHandle is
    // false and Perform returns -1.
    if (GlobalCurlReady()) handle_ = curl_easy_init();
}

CFactoryClient::~CFactoryClient() {
    // Covers a client that never reached the end of Perform, for example after ApplyAuthCode
    // refused its type. Perform sets the handle to null after releasing it, so it is not freed
    // twice.
    if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

int CFactoryClient::Login(std::string_view account, std::string_view password,
                          std::string& answer) {
    std::string url = endpoint_.baseUrl + std::string(kLoginPath);
    // The body holds the password and the client secret: wiped as soon as it is sent.
    std::string body = BuildLoginBody(account, password, endpoint_.clientId, endpoint_.clientSecret.Open());
    const int rc = Perform(kFactoryPost, url, body, answer);
    sodium_memzero(body.data(), body.size());
    return rc;
}

int CFactoryClient::ReportDevice(std::string_view oemModel, std::string_view id,
                                 std::string_view uuid, std::string_view sn,
                                 std::string_view iccid, std::string_view isolationId,
                                 std::string& answer) {
    std::string url = endpoint_.baseUrl + std::string(kReportPath);
    return Perform(kFactoryPost, url, BuildReportBody(id, sn, uuid, iccid, isolationId, oemModel),
                   answer);
}

int CFactoryClient::ApplyAuthCode(std::string& answer, std::string_view uid, std::string_view sn,
                                  int type) {
    // This refusal comes before Perform, so the handle is kept and the client can still make its
    // one request.
    if (type != 0) {
        answer = kParameterError;
        return -1;
    }
    return Perform(kFactoryGet, BuildApplyUrl(endpoint_.baseUrl, sn, uid), {}, answer);
}

int CFactoryClient::SubmitAuthResult(std::string& answer, std::string_view p2pId,
                                     std::string_view sn, std::string_view uid) {
    // The ID travels twice, as the id parameter of the URL and as P2pID in the body.
    return Perform(kFactoryPost, BuildResultUrl(endpoint_.baseUrl, sn, uid, p2pId),
                   BuildAuthResultBody(p2pId), answer);
}

int CFactoryClient::Get(std::string_view url, std::string& answer) {
    return Perform(kFactoryGet, url, {}, answer);
}

int CFactoryClient::Post(std::string_view url, std::string_view body, std::string& answer) {
    return Perform(kFactoryPost, url, body, answer);
}

int CFactoryClient::Perform(int method, std::string_view url, std::string_view body,
                            std::string& answer) {
    if (handle_ == nullptr) return -1;
    CURL* curl = static_cast<CURL*>(handle_);
    const bool login = IsLoginUrl(url);

    if (!login && HasControlCharacter(dealer_.accessToken)) {
        answer = kTokenRefused;
        curl_easy_cleanup(curl);
        handle_ = nullptr;
        return -1;
    }

    std::string urlText(url);
    curl_easy_setopt(curl, CURLOPT_URL, urlText.c_str());
    if (method == kFactoryPost) curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // TLS peer and host verification stay at libcurl's default (on); the factory server is
    // reached over http or https only, never over other schemes a URL could name.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, endpoint_.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, endpoint_.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    HeaderList headers;
    headers.Add("Accept: */*,application/json");
    headers.Add("Accept-Charset:UTF8");
    headers.Add("Accept-Language: zh-cn;q=0.8,en;q=0.6,ja;q=0.4");
    headers.Add("Content-Type:application/json");
    headers.Add("Authorization:" + endpoint_.clientId);
    // "KovToken;" is libcurl's way to send a header with an empty value ("KovToken:" alone
    // would remove the header).
    if (!login) {
        headers.Add(dealer_.accessToken.empty() ? std::string("KovToken;")
                                                : "KovToken:" + dealer_.accessToken);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    // A POST always gets its fields, even empty ones: without them libcurl would read the body
    // from standard input.
    // libcurl reads the caller's buffer as it is (no copy: a login body is wiped by its caller).
    if (method == kFactoryPost || (method != kFactoryGet && !body.empty())) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    }

    Received received;
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendChunk);

    CURLcode rc = curl_easy_perform(curl);
    int result = 0;
    if (received.tooLarge) {
        answer = kAnswerTooLarge;
        if (endpoint_.diagnostics) endpoint_.diagnostics(true, answer + "\n");
        result = -2;
    } else if (rc != CURLE_OK) {
        const char* text = curl_easy_strerror(rc);
        if (endpoint_.diagnostics) {
            endpoint_.diagnostics(true, std::string("curl_easy_perform() failed: ") + text + "\n");
        }
        answer = text;
        result = -2;
    } else {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (endpoint_.diagnostics) {
            endpoint_.diagnostics(false, "response code " + std::to_string(status) + " \n");
            // The login answer carries the access token: only its size is shown.
            if (login) {
                endpoint_.diagnostics(false, "response data : \n (login answer, " +
                                                 std::to_string(received.bytes.size()) +
                                                 " bytes, not shown)\n");
            } else {
                endpoint_.diagnostics(false, "response data : \n " + VisibleControls(received.bytes) + "\n");
            }
        }
        answer = AnswerToStationText(received.bytes);
    }

    // The header list goes first, then the handle: the object is single-use.
    curl_slist_free_all(headers.list);
    headers.list = nullptr;
    curl_easy_cleanup(curl);
    handle_ = nullptr;
    return result;
}

}  // namespace velmora
