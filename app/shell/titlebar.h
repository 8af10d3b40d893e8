#pragma once

#include <QList>
#include <QWidget>

class BusyButton;
class QLabel;
class QToolButton;

// The blue bar at the top of a screen. A menu's bar shows its title at the leading edge and
// never a back control; a page's bar centres its title and shows the back arrow while a
// screen lies beneath it. Text actions ("Log Out") sit at the trailing edge.
class TitleBar final : public QWidget {
    Q_OBJECT

public:
    enum class Kind { Menu, Page };
    static constexpr int Height = 56;

    TitleBar(const QString &title, Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QString title() const;
    Qt::Alignment titleAlignment() const;

    // Only a page's bar ever shows it.
    void setBackVisible(bool visible);
    bool isBackVisible() const;
    QToolButton *backButton() const { return m_back; }

    // A white text button at the trailing edge, named objectName.
    BusyButton *addAction(const QString &text, const QString &objectName);

Q_SIGNALS:
    void backClicked();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void arrange();

    Kind m_kind;
    QLabel *m_title;
    QToolButton *m_back;
    QList<BusyButton *> m_actions;
};
