#pragma once

// The agent's own message box: a modal form above all windows that sizes
// itself to the text, shows one of four icons and offers the standard button
// sets with their standard answer codes (OK 1, Cancel 2, Abort 3, Retry 4,
// Ignore 5, Yes 6, No 7). The button captions are these English words in
// every language.

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;

class frmMessageBox : public QDialog {
public:
    frmMessageBox();

    // Lays the box out for the text, options and title, shows it modally and
    // answers the code of the button pressed (0 when none was).
    qint16 Initialize(const QString& sText, qint16 iOptions, const QString& sTitle, bool bTouch);
    // The layout part of Initialize, without showing the box.
    void Prepare(const QString& sText, qint16 iOptions, const QString& sTitle, bool bTouch);

    qint16 ReturnCode = 0;
    qint16 iButtonCount = 0;
    qint16 iDefaultButton = 1;
    bool bIcon = false;
    bool bTouch = false;
    QLabel* picIcon;
    QLabel* lblMsg;
    // Element 0 is the template (never shown); 1.. are the buttons, left to right.
    QList<QPushButton*> cmdButton;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void AddButtons(qint16 iOptions);
    void AddButton(const QString& caption, qint16 code);
    void SetDefaultButton(qint16 iOptions);
    void ShowIcon(qint16 iOptions);
    void SizeToText(const QString& text);
    void ArrangeButtons();
    void CenterForm();
    // The outer size in twips the form is given (width, height).
    int formWidth = 0;
    int formHeight = 0;
    QPushButton* cancelButton = nullptr;
};

// Installs the Qt message box as the agent's ShowMessageBox.
void InstallQtMessageBox();
