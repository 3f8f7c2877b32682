#pragma once
// velmora dashboard: the line dashboard over the results store, serving until Ctrl-C; and the
// same dashboard beside a station (--dashboard, the window's DashboardListen).
#include <cstdio>
#include <memory>
#include <string>

namespace velmora {

class CommandLine;
class Dashboard;
struct Workspace;

void AddDashboardCommand(CommandLine& line);

// The dashboard over the workspace's own store on `listen`, in the station's language; says
// where it is on `out`, or why it could not start on standard error (then null).
std::unique_ptr<Dashboard> StartStationDashboard(const Workspace& ws, const std::string& listen, std::FILE* out);

}  // namespace velmora
