#include "gui/color_list_box.h"

#include <QPainter>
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

namespace {

class LineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        const LineColours c = ColoursOf(index.data(CColorListBox::kCodeRole).toInt());
        p->save();
        // A line taller than its 32 pixels is cut at its own rectangle, never drawn over the next.
        p->setClipRect(opt.rect);
        p->fillRect(opt.rect, c.background);
        QFont f("微软雅黑");
        f.setPixelSize(18);
        f.setWeight(QFont::DemiBold);
        p->setFont(f);
        p->setPen(c.text);
        p->drawText(opt.rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(opt, index).width(), CColorListBox::kLineHeight};
    }
};

}  // namespace

CColorListBox::CColorListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new LineDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setWordWrap(true);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void CColorListBox::AddLine(const QString& title, const QString& text, InfoKind kind) {
    // The list does not follow the new line: the operator may be reading an older one.
    const int keep = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    auto* item = new QListWidgetItem(InfoLineText(title, text));
    item->setData(kCodeRole, ColourCodeOf(kind));
    item->setSizeHint(QSize(0, kLineHeight));
    insertItem(0, item);
    if (verticalScrollBar()) verticalScrollBar()->setValue(keep);
}

int CColorListBox::codeAt(int row) const {
    const QListWidgetItem* it = item(row);
    return it ? it->data(kCodeRole).toInt() : -1;
}

}  // namespace velmora
