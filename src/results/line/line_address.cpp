/*
 * Checks a results server address and hands it on with its password taken out. CheckLineAddress
 * tests the scheme, then forbidden bytes, then removes passwords and lets libpq parse what is
 * left. The first failure fills `error` and leaves `url` empty; hadPassword can be set even when
 * libpq then refuses the address.
 */
#include "results/line/line_address.h"

#include <libpq-fe.h>

#include <memory>
#include <string_view>

namespace velmora {
namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};

// The address with the password of its user part ("user:password@") and any "password="
// option taken out.
std::string WithoutPassword(const std::string& url, size_t scheme_end, bool* had) {
    std::string out = url.substr(0, scheme_end);
    const size_t authority_end = std::min(url.find_first_of("/?", scheme_end), url.size());
    const std::string authority = url.substr(scheme_end, authority_end - scheme_end);
    // The last '@' ends the user part, so a password holding an '@' goes out whole: "ann:p@ss@db"
    // becomes "ann@db".
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string user = authority.substr(0, at);
        const size_t colon = user.find(':');
        if (colon != std::string::npos) *had = true;
        out += user.substr(0, colon) + authority.substr(at);
    } else {
        out += authority;
    }
    const size_t query = url.find('?', authority_end);
    out += url.substr(authority_end, (query == std::string::npos ? url.size() : query) - authority_end);
    if (query == std::string::npos) return out;
    std::string kept;
    size_t start = query + 1;
    // The bound includes the end of the text, where a trailing '&' or a bare '?' yields an empty
    // option that is dropped. "?password=x&sslmode=require" becomes "?sslmode=require".
    while (start <= url.size()) {
        const size_t amp = std::min(url.find('&', start), url.size());
        const std::string option = url.substr(start, amp - start);
        if (option.rfind("password=", 0) == 0)
            *had = true;
        else if (!option.empty())
            kept += (kept.empty() ? "" : "&") + option;
        start = amp + 1;
    }
    if (!kept.empty()) out += "?" + kept;
    return out;
}

}  // namespace

LineAddress CheckLineAddress(const std::string& text) {
    LineAddress a;
    size_t scheme_end = 0;
    for (std::string_view scheme : kSchemes)
        if (text.compare(0, scheme.size(), scheme) == 0) scheme_end = scheme.size();
    if (scheme_end == 0) {
        a.error = "the results server must be a PostgreSQL address, postgresql://USER@HOST[:PORT]/DATABASE";
        return a;
    }
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as control
    // characters.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) {
            a.error = "the results server's address holds a space or a control character";
            return a;
        }
    const std::string url = WithoutPassword(text, scheme_end, &a.hadPassword);
    char* why = nullptr;
    // This parses without connecting. On failure `why` is libpq's memory, or null when it could
    // not allocate the message, so the text is copied before PQfreemem.
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(url.c_str(), &why),
                                                                          &PQconninfoFree);
    if (!options) {
        std::string reason = why ? why : "libpq cannot read it";
        PQfreemem(why);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
        a.error = "the results server's address cannot be used: " + reason;
        return a;
    }
    a.url = url;
    return a;
}

std::string PasswordRemovedNotice(const std::string& where) {
    return "the password in " + where +
           " was ignored: a password never goes in an address; store it with `velmora results login URL`";
}

}  // namespace velmora
