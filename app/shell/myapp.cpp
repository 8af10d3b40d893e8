#include "myapp.h"

#include "assets.h"
#include "navigationstack.h"
#include "splashscreen.h"

#include <QIcon>
#include <QVBoxLayout>

MyApp::MyApp(QWidget *parent)
    : MyApp(splash::Duration, parent)
{
}

MyApp::MyApp(std::chrono::milliseconds splashDuration, QWidget *parent)
    : QWidget(parent)
    , m_stack(new NavigationStack(this))
{
    setWindowTitle(tr("Tollgate"));
    setWindowIcon(QIcon(Assets::logoPath()));
    setMinimumSize(480, 560);
    resize(1000, 700);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    m_stack->push(new splash(splashDuration));
}
