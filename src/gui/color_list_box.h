#pragma once
// CColorListBox: the test information list. Every line is drawn on the colour of its kind,
// newest first, at least 32 pixels high and as high as its wrapped text needs.
#include <QColor>
#include <QFont>
#include <QRect>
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

// The font the lines are drawn in.
QFont LineFont();
// The rectangle the display text takes when wrapped in a row `width` pixels wide, and the height
// of the row that holds it.
QRect LineTextBounds(const QString& text, int width);
int LineHeightFor(const QString& text, int width);

class CColorListBox : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kLineHeight = 32;
    static constexpr int kCodeRole = Qt::UserRole + 1;
    static constexpr int kTextInset = 2;   // left and right of the text
    static constexpr int kLineMargin = 4;  // above and below a wrapped text

    explicit CColorListBox(QWidget* parent = nullptr);

    // Inserts the line at the top.
    void AddLine(const QString& title, const QString& text, InfoKind kind);
    // The colour code of line `row` (0 = newest).
    int codeAt(int row) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
};

}  // namespace velmora
