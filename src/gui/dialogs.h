#pragma once
// The small modal dialogs of the operator console: default device account, super password,
// manual address change, template choice and adding, dealer login.
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "app/locked_secret.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

namespace velmora {

class CIniSettings;
class CDeviceBase;
class Discovery;
struct DeploySettings;
struct LoginContext;


// Text through the language catalogue, as a QString.
QString Tr(const char* key, const char* default_text);

// Two columns side by side at the end of `outer`, each topped up with a stretch once filled: the
// long configuration dialogs are laid out so, to fit the smallest screen the station runs on
// (1366 x 768).
struct DialogColumns {
    QVBoxLayout* left;
    QVBoxLayout* right;
};
DialogColumns AddColumns(QBoxLayout* outer);
void EndColumns(const DialogColumns& columns);

// Message boxes of the console. Tests replace the way they are shown (a modal box would wait
// for a click); the default shows a QMessageBox.
enum class PromptIcon { Information, Warning, Error, Question };
struct Prompt {
    QString text;
    QString caption;
    PromptIcon icon = PromptIcon::Information;
};
// Shows the prompt; for Question, true means Yes.
using PromptHandler = std::function<bool(QWidget* parent, const Prompt&)>;
void SetPromptHandler(PromptHandler handler);  // empty: back to QMessageBox
bool ShowPrompt(QWidget* parent, const QString& text, const QString& caption,
                PromptIcon icon = PromptIcon::Information);

// "缺省账号设置": the account the station logs in to cameras with.
class CDefaultInfoDlg : public QDialog {
    Q_OBJECT
public:
    CDefaultInfoDlg(CIniSettings& ini, const DeploySettings& deploy, QWidget* parent = nullptr);
    void accept() override;

private:
    CIniSettings& ini_;
    QLineEdit* user_;
    QLineEdit* pass_;
};

// "验证超级密码": guards template editing. Compared byte for byte with the deployment value.
class CCheckPassDlg : public QDialog {
    Q_OBJECT
public:
    CCheckPassDlg(LockedSecret super_password, QWidget* parent = nullptr);
    void accept() override;

private:
    LockedSecret super_;
    QLineEdit* pass_;
};

// "编辑": a camera's network settings by hand, sent ten times through discovery.
class CModifyNetworkInfoDlg : public QDialog {
    Q_OBJECT
public:
    CModifyNetworkInfoDlg(Discovery& discovery, std::shared_ptr<CDeviceBase> device,
                          LockedSecret default_password, QWidget* parent = nullptr);
    void accept() override;

private:
    void ApplyDhcpRule();
    Discovery& discovery_;
    std::shared_ptr<CDeviceBase> device_;
    LockedSecret default_password_;
    QCheckBox* dhcp_;
    QLineEdit* edits_[5];
};

// "选择当前测试模板": shown once at start-up.
class CSelectTemplateDlg : public QDialog {
    Q_OBJECT
public:
    CSelectTemplateDlg(const std::string& template_dir, const std::string& stored_name,
                       QWidget* parent = nullptr);
    // The display text chosen (the default entry's text for the default template).
    QString selectedText() const;

private:
    QComboBox* list_;
};

// "添加测试模版".
class CAddTemplateDlg : public QDialog {
    Q_OBJECT
public:
    CAddTemplateDlg(std::string template_dir, std::string app_link, QWidget* parent = nullptr);
    void accept() override;
    QString name() const { return name_result_; }

private:
    std::string dir_;
    std::string app_link_;
    QLineEdit* name_;
    QComboBox* kind_;
    QString name_result_;
};

// "登录": the dealer account at the factory server.
class CLoginDlg : public QDialog {
    Q_OBJECT
public:
    CLoginDlg(LoginContext& ctx, QWidget* parent = nullptr);
    void accept() override;
    bool loggedIn() const;

private:
    LoginContext& ctx_;
    QLineEdit* account_;
    QLineEdit* pass_;
    QPushButton* ok_;
    QPushButton* noLogin_;
};

}  // namespace velmora

namespace velmora {

class TestConfigModel;

// "添加测试项目" / "修改测试项目": one auto-test item (kind and seconds).
class CAddTestItemDlg : public QDialog {
    Q_OBJECT
public:
    // `type` 0 adds (time box "3"); otherwise the row's kind and time are preselected.
    CAddTestItemDlg(int type, int seconds, bool modify, QWidget* parent = nullptr);
    int type() const;     // the selected entry's position + 1
    int seconds() const;  // the time box read as a decimal number, 0 when empty

private:
    QComboBox* kind_;
    QLineEdit* time_;
};

// "自动测试配置": the timed auto-test items of the test configuration. Apply replaces the
// configuration's items with the rows; the file is written by the test configuration dialog.
class CAutoTestConfigDlg : public QDialog {
    Q_OBJECT
public:
    CAutoTestConfigDlg(TestConfigModel& config, QWidget* parent = nullptr);

    QTreeWidget* list() const { return list_; }
    // The buttons' actions; Add and Modify open CAddTestItemDlg through `ask` (tests answer it).
    using AskItem = std::function<bool(int& type, int& seconds, bool modify)>;
    void SetAsk(AskItem ask) { ask_ = std::move(ask); }
    void AddItem();
    void DeleteItem();
    void MoveUp();
    void MoveDown();
    void ModifyItem();
    void Apply();

private:
    void Renumber(int from);
    void InsertRow(int at, const QString& name, int seconds);
    TestConfigModel& config_;
    QTreeWidget* list_;
    AskItem ask_;
};

}  // namespace velmora
