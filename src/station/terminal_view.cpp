/*
 * Turns station view calls into lines on a stdio stream, either as padded text or as one JSON
 * object per line. Each call picks the format, builds its line with TextLine, JsonLine,
 * VerdictJson or a short concatenation, and hands it to Put, the one place that writes to the
 * stream. In JSON mode the serial and the clock are asked again for each information, clear, box
 * and message line, so these carry the values of that moment. Video calls are passed on to the
 * optional video object.
 */
#include "station/terminal_view.h"

#include <cstdio>

#include "app/shown_text.h"
#include "station/headless_video.h"
#include "run/test_info.h"

namespace velmora {

namespace {
const char* BoxName(ValueBox box) {
    switch (box) {
        case ValueBox::Firmware: return "firmware";
        case ValueBox::CloudId: return "cloudId";
        case ValueBox::SimNumber: return "sim";
        case ValueBox::LightMode: return "lightMode";
        case ValueBox::WorkMode: return "workMode";
    }
    // Reached only by a value outside the listed boxes; the switch has no default, so a compiler
    // can warn when a new enumerator lacks a name.
    return "box";
}

// Background and text colour of a kind, as the window's list draws it.
const char* Ansi(InfoKind kind) {
    switch (kind) {
        case InfoKind::Pass: return "\x1b[30;42m";
        case InfoKind::Fail: return "\x1b[37;41m";
        case InfoKind::Banner: return "\x1b[1;34m";
        case InfoKind::Plain: return "";
    }
    return "";
}
}  // namespace

TerminalView::TerminalView(std::FILE* out, Format format, std::function<std::string()> serial, HeadlessVideo* video)
    : out_(out), format_(format), serial_(std::move(serial)), video_(video), clock_([] { return std::time(nullptr); }) {}

std::string TerminalView::TextLine(const std::string& title, const std::string& text, InfoKind kind, bool colour) {
    std::string kind_name = InfoKindName(kind);
    // Pads or cuts the kind to exactly six characters, so that the bodies line up in one column.
    // The "box    " prefix used for value boxes has the same seven characters as a kind plus its
    // space.
    kind_name.resize(6, ' ');
    // Titles and texts carry camera and server values; only our own colours reach the terminal.
    std::string body = VisibleControls(InfoDisplayText(title, text));
    // The colour codes go on after VisibleControls has treated the body; added earlier, their
    // escape characters would be treated like those of a camera value. The reset at the end keeps
    // the colour from running into the next line.
    if (colour && kind != InfoKind::Plain) body = std::string(Ansi(kind)) + body + "\x1b[0m";
    return kind_name + " " + body;
}

// Escapes text for use between JSON quotes; the quotes themselves are the caller's. Since line
// feeds become \n, a value can never break the rule of one object per line.
std::string TerminalView::JsonEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    // The bytes must be read as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be
    // negative, pass the c < 0x20 test and be escaped as control characters.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);  // UTF-8 passes through unchanged
                }
        }
    }
    return out;
}

std::string TerminalView::JsonLine(const std::string& kind, const std::string& title, const std::string& text,
                                   const std::string& serial, std::time_t when) {
    char time_text[32] = "";
    std::tm tm{};
    localtime_r(&when, &tm);
    // Local time without a zone offset, for example 2024-03-05T14:07:09; readers must know the
    // station's time zone.
    std::strftime(time_text, sizeof time_text, "%Y-%m-%dT%H:%M:%S", &tm);
    return "{\"kind\":\"" + JsonEscape(kind) + "\",\"title\":\"" + JsonEscape(title) + "\",\"text\":\"" +
           JsonEscape(text) + "\",\"serial\":\"" + JsonEscape(serial) + "\",\"time\":\"" + time_text + "\"}";
}

// Writes one line and, with a socket set, marks whose it is. For JSON the opening brace is
// replaced: with socket 2, {"kind":"box"} becomes {"socket":2,"kind":"box"}, while a bare {} gets
// no comma and becomes {"socket":2}. Any other line gets the text prefix.
void TerminalView::Put(const std::string& line) {
    if (format_.socket >= 0) {
        const std::string socket = std::to_string(format_.socket);
        const std::string tagged = format_.json && !line.empty() && line.front() == '{'
                                       ? "{\"socket\":" + socket + (line.size() > 2 ? "," : "") + line.substr(1)
                                       : "[socket " + socket + "] " + line;
        std::fputs(tagged.c_str(), out_);
    } else {
        std::fputs(line.c_str(), out_);
    }
    std::fputc('\n', out_);
    // A pipe or file is normally block buffered, so without the flush a program following the log
    // would get lines late and in bursts.
    std::fflush(out_);
}

void TerminalView::AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) {
    // The serial callback is tested first because calling an empty std::function throws.
    if (format_.json)
        Put(JsonLine(InfoKindName(kind), title, text, serial_ ? serial_() : std::string(), clock_()));
    else
        Put(TextLine(title, text, kind, format_.colour));
}

void TerminalView::ClearInfoLines() {
    if (format_.json) Put(JsonLine("clear", "", "", serial_ ? serial_() : std::string(), clock_()));
}

void TerminalView::SetValueBox(ValueBox box, const std::string& text) {
    if (text.empty()) return;  // emptied at start and release: nothing to show
    if (format_.json)
        Put(JsonLine("box", BoxName(box), text, serial_ ? serial_() : std::string(), clock_()));
    else
        Put(std::string("box    ") + BoxName(box) + ": " + VisibleControls(text));
}

void TerminalView::SetSdCapacity(int percent, const std::string& label) {
    // Zero and negative percentages print nothing in either format, so a reader sees no line for
    // them.
    if (percent <= 0) return;
    const std::string text = std::to_string(percent) + "% " + label;
    if (format_.json)
        Put(JsonLine("box", "sd", text, serial_ ? serial_() : std::string(), clock_()));
    else
        Put("box    sd: " + VisibleControls(text));
}

void TerminalView::MessageBox(const std::string& text, const std::string& caption) {
    if (format_.json)
        Put(JsonLine("message", caption, text, serial_ ? serial_() : std::string(), clock_()));
    else
        Put(VisibleControls("[" + caption + "] " + text));
}

std::string TerminalView::VerdictJson(const RunRecord& record, int exitCode) {
    // The record goes in unescaped because RecordToJson supplies a nested object, not a string
    // value.
    return "{\"kind\":\"verdict\",\"serial\":\"" + JsonEscape(record.serial) + "\",\"outcome\":\"" +
           OutcomeName(record.outcome) + "\",\"exit_code\":" + std::to_string(exitCode) +
           ",\"record\":" + RecordToJson(record) + "}";
}

void TerminalView::Verdict(const RunRecord& record, int exitCode) {
    if (format_.json) {
        Put(VerdictJson(record, exitCode));
        return;
    }
    std::string line = "verdict " + record.serial + " " + OutcomeName(record.outcome);
    if (exitCode == 5) line += " (with warnings)";
    if (record.lost) line += " (the camera was lost)";
    if (record.firstFailure) {
        line += ": " + record.firstFailure->phase;
        if (!record.firstFailure->measurement.empty()) line += " " + record.firstFailure->measurement;
        line += ": " + record.firstFailure->text;
    }
    // The first eight characters of the id are enough to find the record; substr returns a shorter
    // id whole.
    line += "  [record " + record.recordId.substr(0, 8) + "]";
    Put(VisibleControls(line));
}

bool TerminalView::StartVideo(const VideoSource& source, int channel, std::function<void()> first_frame) {
    // Without a video object this returns false and first_frame is never called, so a caller must
    // not wait for it.
    return video_ && video_->Start(source, channel, std::move(first_frame));
}

void TerminalView::StopVideo() {
    if (video_) video_->Stop();
}

}  // namespace velmora
