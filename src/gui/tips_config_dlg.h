#pragma once
// The label designer: "标签配置" (CTipsConfigDlg) with its canvas CTips, the draggable component
// windows CPrintLabel over it, and the component dialog CCustomLabelDlg. The canvas paints the
// layout with the printing renderer at 10 pixels per millimetre, so the designer shows what
// prints.
#include <QDialog>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "label/label_layout.h"
#include "label/label_output.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace velmora {

// Canvas pixels per millimetre.
inline constexpr double kTipsScale = 10.0;

// Runs a child dialog (exec in the station; tests answer it instead).
using DialogRunner = std::function<int(QDialog&)>;

// One component's window on the canvas: it draws nothing itself (the canvas paints the label)
// and carries the mouse: left-drag moves it inside the canvas, double-click edits, right-click
// offers "删除" for a custom component.
class CPrintLabel : public QWidget {
    Q_OBJECT
public:
    CPrintLabel(int index, QWidget* canvas);
    int index() const { return index_; }
    void setIndex(int index) { index_ = index; }

signals:
    void dragEnded(int index);
    void doubleClicked(int index);
    void contextMenuAsked(int index, QPoint global);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int index_;
    bool dragging_ = false;
    QPoint pressGlobal_;
    QPoint startPos_;
};

class CTips : public QWidget {
    Q_OBJECT
public:
    explicit CTips(QWidget* parent = nullptr);

    TipsConfig& layout() { return layout_; }
    const TipsConfig& layout() const { return layout_; }
    // Takes a new layout and makes one window per component.
    void SetLayout(const TipsConfig& layout);
    // Places, sizes and shows every component's window from the layout; resizes the canvas.
    void Refresh();
    CPrintLabel* window(int index) const;

    // The values the canvas shows for the fixed components and the QR link it completes.
    void SetAppLink(std::string link) { appLink_ = std::move(link); }

    // A drag ended: the window's position becomes the component's x and y in millimetres.
    void OnDragEnded(int index);
    // Double-click: edit the component in CCustomLabelDlg (through runDialog).
    void EditComponent(int index);
    // Only components added by the operator (index 5 and on) can be deleted.
    bool CanDelete(int index) const;
    bool DeleteComponent(int index);
    // Appends a custom component (isCuston 1) with the sizes a new one of its kind gets.
    void AddComponent(const _TIP_LABEL_PARAM& component);

    DialogRunner runDialog;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void MakeWindows();
    void DefaultSize(_TIP_LABEL_PARAM& c, double lineOrQr) const;

    TipsConfig layout_;
    std::vector<CPrintLabel*> windows_;
    std::string appLink_;
};

// The size a text takes on the label, in millimetres, at the canvas scale.
void MeasureLabelText(const std::string& text, double font_mm, double* width_mm, double* height_mm);

// "自定义添加" / "自定义编辑": one component's text, font, size and position.
class CCustomLabelDlg : public QDialog {
    Q_OBJECT
public:
    // `index` -1 for a new component; the label size limits the position.
    CCustomLabelDlg(int index, const _TIP_LABEL_PARAM& component, double label_width, double label_height,
                    QWidget* parent = nullptr);
    void accept() override;
    const _TIP_LABEL_PARAM& component() const { return c_; }
    QLineEdit* field(int id) const;

private:
    bool Refuse(const char* key, const char* text);
    int index_;
    _TIP_LABEL_PARAM c_;
    double labelWidth_, labelHeight_;
    std::map<int, QLineEdit*> fields_;
};

class CTipsConfigDlg : public QDialog {
    Q_OBJECT
public:
    // `path`: the template's label layout file. `app_name`/`app_link`: the dealer's app.
    CTipsConfigDlg(std::string path, std::string app_name, std::string app_link, std::string label_dir,
                   QWidget* parent = nullptr);

    QWidget* control(int id) const;
    CTips* canvas() const { return canvas_; }

    // Each change prints one label with the sample values; the station prints through its
    // label printer, tests record the layouts.
    std::function<void(const TipsConfig&, const LabelDeviceValues&)> testPrint;
    std::function<QString(bool save)> chooseFile;  // import (false) and export (true) file choice
    // The label printer's resolution the warnings under the canvas are for.
    int printerDpi = 203;
    // The warnings shown under the canvas (a text over a symbol, modules under 2 dots), one a line.
    QString warningText() const;

    bool ApplyToCanvas();  // the shared apply: validate the sizes, copy the controls in, refresh
    bool Save();           // "应用": validate, save the layout file
    bool Import();
    bool Export();
    void AddCustom();
    void TestPrint();      // any change after opening, and "预览"

private:
    QLineEdit* edit(int id) const;
    QCheckBox* box(int id) const;
    void FillFrom(const TipsConfig& layout);
    bool ReadSpacing(bool with_rows);
    void ApplyShowRules();
    void OnLinkChoice();
    bool Refuse(const char* key, const char* text);

    std::string path_, appName_, appLink_, labelDir_;
    std::map<int, QWidget*> controls_;
    void ShowWarnings();
    CTips* canvas_ = nullptr;
    QLabel* warnings_ = nullptr;
    bool ready_ = false;
};

// The sample values of a designer's test print.
LabelDeviceValues LabelSampleValues();

}  // namespace velmora
