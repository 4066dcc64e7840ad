#pragma once

// The agent's own message box: a modal form above all windows that sizes
// itself to the text, shows one of four icons and offers the standard button
// sets with their standard answer codes (OK 1, Cancel 2, Abort 3, Retry 4,
// Ignore 5, Yes 6, No 7). The button captions are these English words in
// every language.

#include <QDialog>
#include <QList>
#include <QMargins>
#include <optional>

class QLabel;
class QPushButton;

class frmMessageBox : public QDialog {
public:
    frmMessageBox();
    ~frmMessageBox() override;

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
    // The window manager's frame around the box, in pixels; unset: the frame of
    // a window of ours on screen. Tests set it.
    std::optional<QMargins> assumedFrame;
    // The whole window's size in twips, frame included, as laid out.
    int FormWidth() const { return formWidth; }
    int FormHeight() const { return formHeight; }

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
    QMargins FrameMargins() const;
    // The whole window's size and its inside's, in twips.
    int formWidth = 0;
    int formHeight = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    QPushButton* cancelButton = nullptr;
};

// Unloads every message box still open, each answering 0 (no button pressed):
// once the host has ended the agent, none of its windows stays on screen.
void UnloadMessageBoxes();

// Installs the Qt message box as the agent's ShowMessageBox.
void InstallQtMessageBox();
