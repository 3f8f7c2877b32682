#pragma once
// The window's own images, drawn by us with QPainter: the four-frame strips of the title-strip
// buttons and the window icon. The window loads the PNG files from the workspace's UIResEx
// folder (where `velmora images` writes them) and draws the same pictures in memory when a
// file is missing or unreadable, so a lost image never leaves a blank button.
#include <QIcon>
#include <QImage>
#include <QString>

namespace velmora {

enum class StripGlyph { Close, Minimise };

// A strip of four square frames side by side, `frame` pixels each: disabled, hover, pressed,
// normal (the frame order CButtonEx reads).
QImage DrawButtonStrip(StripGlyph glyph, int frame);

// The window icon: a camera lens on a rounded square, `size` pixels.
QImage DrawAppIcon(int size);

// The image at `path` when it loads, else `fallback`.
QImage LoadImageOr(const QString& path, const QImage& fallback);

// File names under UIResEx.
inline constexpr const char* kCloseStripFile = "toolbar_close.png";
inline constexpr const char* kMinStripFile = "toolbar_min.png";
inline constexpr const char* kIconFile = "velmora.png";

// Writes the three images into `dir` (created when missing). 0 on success, else the number of
// files that could not be written.
int WriteUiImages(const QString& dir);

QIcon AppIcon();

}  // namespace velmora
