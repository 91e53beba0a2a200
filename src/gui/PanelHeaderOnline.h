#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class AccountModelInterface;
class DesktopServicesInterface;
class QAction;
class QLabel;
class QMenu;

// The account panel at the right end of the top bar: the account's name with a menu (edit
// profile, log out), or, for work without an account, a back button that logs out at once.
class PanelHeaderOnline : public QWidget {
    Q_OBJECT
public:
    explicit PanelHeaderOnline(QWidget* parent = nullptr);
    ~PanelHeaderOnline() override;

    // Tests open nothing for real.
    void SetDesktopServices(std::unique_ptr<DesktopServicesInterface> desktopServices);

    QMenu* Menu() const { return m_menu; }
    QAction* EditAction() const { return m_edit; }
    QAction* LogOutAction() const { return m_logOut; }

Q_SIGNALS:
    void LogOut();

public Q_SLOTS:
    void OnChangedAccountModel(AccountModelInterface* model);
    void OnAllowingLogout(bool enabled);
    void OnEdit();
    void OnLogOut();
    void Retranslate();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenu();

    QLabel* m_backIcon = nullptr;
    QLabel* m_fullName = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_edit = nullptr;
    QAction* m_logOut = nullptr;
    // Owned by the back office or a screen's account handler; may go away before the panel.
    QPointer<AccountModelInterface> m_model;
    std::unique_ptr<DesktopServicesInterface> m_desktopServices;
};
