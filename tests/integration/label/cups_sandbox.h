#pragma once
// A private cupsd for one test program (scripts/cups-sandbox): its own configuration, spool and
// socket under a fresh folder in /tmp, a default queue "label" whose jobs land in out/, and the
// queues a test adds (a printer that cannot write, one with a fault).
#include <cups/cups.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_command.h"

namespace velmora::testing {

class CupsSandbox {
public:
    // Starts the server; `ok()` says whether it runs, `log` what the script said.
    explicit CupsSandbox(bool make_default = true) {
        char folder[] = "/tmp/velmora-cups-XXXXXX";
        if (::mkdtemp(folder) == nullptr) return;
        dir = folder;
        const CommandResult r = RunCommand(Script() + " start " + dir + (make_default ? "" : " --no-default"));
        log = r.out;
        running = r.exit_code == 0;
    }
    ~CupsSandbox() { Stop(); std::filesystem::remove_all(dir); }
    CupsSandbox(const CupsSandbox&) = delete;
    CupsSandbox& operator=(const CupsSandbox&) = delete;

    void Stop() {
        if (!dir.empty()) RunCommand(Script() + " stop " + dir);
        running = false;
    }
    bool ok() const { return running; }
    std::string socket() const { return dir + "/cups.sock"; }
    std::string out() const { return dir + "/out"; }
    // An lp-family command (cupsdisable, cupsreject, lpadmin...) against this server, for the
    // queue "label" or `queue`.
    CommandResult Admin(const std::string& command, const std::string& queue = "label") const {
        return RunCommand(command + " -h " + socket() + " " + queue);
    }
    // Adds a queue on the sandbox's label printer with its own device URI (see
    // scripts/cups-sandbox: tofile:/FOLDER, fault:/WHAT) and error policy (empty: the server's).
    CommandResult AddQueue(const std::string& name, const std::string& uri, const std::string& policy = {}) const {
        return RunCommand("lpadmin -h " + socket() + " -p " + name + " -E -v '" + uri + "' -P " + dir + "/label.ppd" +
                          (policy.empty() ? "" : " -o printer-error-policy=" + policy));
    }
    // Adds a queue with one of the label printer drivers CUPS ships (`model` as lpinfo -m lists
    // it, e.g. drv:///sample.drv/zebra.ppd) and PPD options ("Resolution=300dpi"); its jobs,
    // what the driver sends the printer, land in DIR/<name>/.
    CommandResult AddDriverQueue(const std::string& name, const std::string& model,
                                 const std::vector<std::string>& options = {}) const {
        const std::string folder = dir + "/" + name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
        std::string command = "lpadmin -h " + socket() + " -p " + name + " -E -v 'tofile:" + folder + "' -m " + model;
        for (const std::string& o : options) command += " -o " + o;
        return RunCommand(command + " 2>&1");
    }
    // The files a queue added by AddDriverQueue received, oldest first.
    std::vector<std::string> DriverJobs(const std::string& name) const {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir + "/" + name))
            if (e.path().filename().string().rfind("job-", 0) == 0) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    // The jobs of `queue` CUPS still holds (queued, held or printing), as lpstat lists them.
    std::string ActiveJobs(const std::string& queue) const {
        return RunCommand("lpstat -h " + socket() + " -o " + queue).out;
    }

    std::vector<std::string> Jobs() const {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(out()))
            if (e.path().extension() == ".pdf") files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }
    // Waits (bounded) until `count` job files are there; returns them.
    std::vector<std::string> WaitForJobs(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        std::vector<std::string> files = Jobs();
        while (files.size() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            files = Jobs();
        }
        return files;
    }
    void ClearJobs() const {
        for (const std::string& f : Jobs()) std::filesystem::remove(f);
    }

    std::string dir;
    std::string log;

private:
    static std::string Script() { return std::string(VELMORA_SOURCE_DIR) + "/scripts/cups-sandbox"; }
    bool running = false;
};

// The first page of a PDF as the printer would see it at `dpi`, through pdftoppm.
inline QImage RasterisePdf(const std::string& pdf, int dpi) {
    const std::string base = pdf + "-page";
    const CommandResult r = RunCommand("pdftoppm -gray -r " + std::to_string(dpi) + " -f 1 -l 1 -singlefile '" + pdf +
                                       "' '" + base + "'");
    if (r.exit_code != 0) return {};
    return QImage(QString::fromStdString(base + ".pgm"));
}

}  // namespace velmora::testing
