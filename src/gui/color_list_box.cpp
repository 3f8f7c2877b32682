#include "gui/color_list_box.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <cmath>

#include <algorithm>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace velmora {

int ColourCodeOf(InfoKind kind) {
    switch (kind) {
    case InfoKind::Pass: return 328965;     // RGB(5, 5, 5)
    case InfoKind::Fail: return 255;        // RGB(255, 0, 0)
    case InfoKind::Banner: return 14772545; // RGB(65, 105, 225)
    case InfoKind::Plain: break;
    }
    return 0;
}

LineColours ColoursOf(int code) {
    switch (code) {
    case 0: return {QColor(0, 0, 0), QColor(255, 255, 255)};
    case 328965: return {QColor(5, 5, 5), QColor(0, 225, 0)};
    case 255: return {QColor(225, 225, 225), QColor(255, 0, 0)};
    case 14772545: return {QColor(65, 105, 225), QColor(255, 255, 255)};
    default: break;
    }
    return {QColor(code & 0xff, (code >> 8) & 0xff, (code >> 16) & 0xff), QColor(255, 255, 255)};
}

QString InfoLineText(const QString& title, const QString& text) {
    return title.isEmpty() ? text : title + ":  " + text;
}

QFont LineFont() {
    QFont f("微软雅黑");
    f.setPixelSize(18);
    f.setWeight(QFont::DemiBold);
    return f;
}

namespace {

// Lays the display text out in rows `width` pixels wide: between words, and inside a word that
// is wider than the row (a run of asterisks, a long address) rather than past the row's end.
// Returns the height of the laid-out rows.
qreal LayOutText(QTextLayout& layout, int width) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(LineFont());
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

int TextWidthIn(int rowWidth) { return std::max(1, rowWidth - 2 * CColorListBox::kTextInset); }

}  // namespace

QRect LineTextBounds(const QString& text, int width) {
    QTextLayout layout(text);
    const qreal height = LayOutText(layout, TextWidthIn(width));
    return QRect(0, 0, TextWidthIn(width), int(std::ceil(height)));
}

int LineHeightFor(const QString& text, int width) {
    return std::max(CColorListBox::kLineHeight, LineTextBounds(text, width).height() + 2 * CColorListBox::kLineMargin);
}

namespace {

class LineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        const LineColours c = ColoursOf(index.data(CColorListBox::kCodeRole).toInt());
        p->save();
        p->setClipRect(opt.rect);
        p->fillRect(opt.rect, c.background);
        p->setPen(c.text);
        // Laid out as it was measured, centred in the row.
        QTextLayout layout(index.data(Qt::DisplayRole).toString());
        const qreal height = LayOutText(layout, TextWidthIn(opt.rect.width()));
        const QPointF at(opt.rect.left() + CColorListBox::kTextInset, opt.rect.top() + (opt.rect.height() - height) / 2);
        layout.draw(p, at);
        p->restore();
    }
    // At least the station's 32 pixels; a line that wraps grows to hold all of its rows.
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        const auto* list = qobject_cast<const QListView*>(parent());
        const int width = list ? list->viewport()->width() : opt.rect.width();
        return {width, LineHeightFor(index.data(Qt::DisplayRole).toString(), width)};
    }
};

}  // namespace

CColorListBox::CColorListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new LineDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows differ in height (a wrapped line is taller) and follow the width they are laid out in.
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
    setSortingEnabled(false);
    // Lines wrap at the list's width: no sideways scrolling.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is always there, so the width rows are wrapped at does not change when the list
    // grows past its height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void CColorListBox::AddLine(const QString& title, const QString& text, InfoKind kind) {
    // The newest line is at the top: a list at its top shows it; an operator who scrolled down
    // to read an older line keeps that line in place.
    QScrollBar* bar = verticalScrollBar();
    const bool atTop = !bar || bar->value() == bar->minimum();
    const int keep = bar ? bar->value() : 0;
    auto* item = new QListWidgetItem(InfoLineText(title, text));
    item->setData(kCodeRole, ColourCodeOf(kind));
    insertItem(0, item);
    if (atTop) scrollToTop();
    else if (bar) bar->setValue(keep + visualItemRect(item).height());
}

void CColorListBox::resizeEvent(QResizeEvent* e) {
    QListWidget::resizeEvent(e);
    // Heights depend on the width: measure every row again.
    doItemsLayout();
}

int CColorListBox::codeAt(int row) const {
    const QListWidgetItem* it = item(row);
    return it ? it->data(kCodeRole).toInt() : -1;
}

}  // namespace velmora
