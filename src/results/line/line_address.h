#pragma once
// The line store's address: a libpq URL, postgresql://[user@]host[:port]/database[?options].
// Options such as sslmode, sslrootcert or connect_timeout go to libpq as given. A password is
// never taken from the address (it would sit in deploy.ini, on a command line, in a process
// list): it is removed, and the caller says so; the password is kept protected apart
// (`velmora results login`).
#include <string>

namespace velmora {

struct LineAddress {
    std::string url;            // the address without any password; empty when unusable
    bool hadPassword = false;   // a password was removed from it
    std::string error;          // why the address cannot be used (never repeats a password)
};

LineAddress CheckLineAddress(const std::string& text);

// The words a caller prints when a password was removed from `where` ("deploy.ini ResultsServer").
std::string PasswordRemovedNotice(const std::string& where);

}  // namespace velmora
