#pragma once
// CColorListBox: the test information list. Every line is drawn on the colour of its kind,
// 32 pixels high, newest first.
#include <QColor>
#include <QListWidget>
#include <QString>

#include "app/station_view.h"

namespace velmora {

// The colour code stored with a line (0x00BBGGRR as the station keeps it).
int ColourCodeOf(InfoKind kind);

struct LineColours {
    QColor text;
    QColor background;
};
// How a colour code is drawn; any unknown code is text of that colour on white.
LineColours ColoursOf(int code);

// The display text: title, ":  " when the title is not empty, then the text.
QString InfoLineText(const QString& title, const QString& text);

class CColorListBox : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kLineHeight = 32;
    static constexpr int kCodeRole = Qt::UserRole + 1;

    explicit CColorListBox(QWidget* parent = nullptr);

    // Inserts the line at the top.
    void AddLine(const QString& title, const QString& text, InfoKind kind);
    // The colour code of line `row` (0 = newest).
    int codeAt(int row) const;
};

}  // namespace velmora
