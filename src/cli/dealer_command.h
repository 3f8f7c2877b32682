#pragma once
namespace velmora {

class CommandLine;

// velmora dealer login ACCOUNT [--workspace DIR]: reads the password from the first line of
// standard input (never from the command line, where other users could read it), logs in and,
// on success, remembers the account as the login dialog does.
void AddDealerCommand(CommandLine& line);

}  // namespace velmora
