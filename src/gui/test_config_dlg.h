#pragma once
// "测试模版配置": the current template's test configuration. It opens locked; the super password
// unlocks it. Apply checks every field, stores the controls into the model and saves the
// template file. From here the operator reaches the custom configuration, the label layout,
// the auto-test items and the firmware folder.
#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/locked_secret.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace velmora {

class TestConfigModel;
struct TipsConfig;
struct LabelDeviceValues;

// What the dialog needs from the station.
struct TestConfigDlgContext {
    LockedSecret superPassword;
    std::string templateDir;  // TestFormDir
    std::string firmwareDir;  // FirmwareDir
    std::string appLink;      // for a label layout made for the template
    std::string appName;      // the dealer's app, offered for the label's QR link
    std::string labelDir;     // LabelFormDir: where label layouts are exported
    // The label designer's test print of each change (the station's label printer).
    std::function<void(const TipsConfig&, const LabelDeviceValues&)> labelTestPrint;
    bool advancedAccount = false;   // the dealer account has the advanced right
    bool fgAndDealerLogin = false;  // FGAccount set and a dealer logged in
};

// The model, version and date parts of a firmware name ("A_B_..._C_D"): with at least four
// parts split at '_', part 2, the third part from the end and the last part. Fewer: nothing.
struct FirmwareNameParts {
    bool found = false;
    std::string model, version, date;
};
FirmwareNameParts SplitFirmwareName(const std::string& name);

class CTestConfigDlg : public QDialog {
    Q_OBJECT
public:
    CTestConfigDlg(TestConfigModel& config, TestConfigDlgContext ctx, QWidget* parent = nullptr);

    // Every control carries its id as object name ("1245"); tests and the window find them so.
    QWidget* control(int id) const;
    bool locked() const { return locked_; }

    // How child dialogs are run and files chosen; tests replace them (a modal dialog would wait).
    std::function<int(QDialog&)> runDialog;
    std::function<QString()> chooseFirmwareFile;
    std::function<void(const QString&)> openFolder;
    // The label designer on a layout file (CTipsConfigDlg through runDialog unless replaced)
    // and the custom configuration editor.
    std::function<void(const std::string&)> openLabelDesigner;
    std::function<void()> openCustomConfig;
    // The template file to import (false) or export to (true).
    std::function<QString(bool save)> chooseTemplateFile;

    // The buttons' actions.
    void Unlock();
    bool Apply();  // true when stored and saved (the dialog is then closed)
    void SelectFirmware();
    void OpenFirmwareFolder();
    void OpenLabelLayout();
    void OpenCustomConfig();
    void OpenAutoTestItems();
    // "导出模板": the template as Apply would store it, with its label layout and custom
    // configuration, to a chosen file. Nothing of the station's own files changes.
    bool Export();
    // "导入模板": a template file (with the companions beside it) becomes a new template named
    // after the file. The current template is not touched; the window offers the new one.
    bool Import();
    // The templates imported while the dialog was open, in order.
    const std::vector<std::string>& importedTemplates() const { return imported_; }

    void LockTestConfig(bool enable);

private:
    QCheckBox* box(int id) const;
    QComboBox* list(int id) const;
    QLineEdit* edit(int id) const;
    void Fill();
    void ApplyEnableRules();
    void OnFirmwareNameChanged(const QString& text);
    void OnP2pClicked();
    bool Refuse(int id, const char* key, const char* text);
    // Checks every field and stores the controls into `next`; false (with the message shown)
    // on the first refused field.
    bool Collect(TestConfigModel& next);

    TestConfigModel& config_;
    TestConfigDlgContext ctx_;
    std::map<int, QWidget*> controls_;
    bool locked_ = true;
    std::vector<std::string> imported_;
};

}  // namespace velmora
