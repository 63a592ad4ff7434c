/*
 * Show closes the balloon on screen, builds a new one under the control and records it in the
 * guarded pointer that Current reads. From its construction the balloon filters the events of the
 * whole application while a timer runs, and whichever of the two acts first closes it. Closing
 * also schedules its deletion, so a caller that keeps the pointer from Show needs a QPointer.
 */
#include "app/ui/BalloonHint.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>

namespace qp::ui {

namespace {

constexpr int kShownMs = 6000;

QPointer<BalloonHint> &current()
{
    // The QPointer turns null when the balloon is deleted, so one that closed by itself leaves no
    // dangling pointer here.
    static QPointer<BalloonHint> balloon;
    return balloon;
}

QStyle::StandardPixmap pixmapOf(BalloonHint::Icon icon)
{
    switch (icon) {
    case BalloonHint::Information:
        return QStyle::SP_MessageBoxInformation;
    case BalloonHint::Warning:
        return QStyle::SP_MessageBoxWarning;
    case BalloonHint::Error:
        break;
    }
    return QStyle::SP_MessageBoxCritical;
}

} // namespace

// The parent is the control's top-level window, so the balloon is destroyed with it at the latest;
// as a tooltip window it is not clipped to that parent.
BalloonHint::BalloonHint(QWidget *control, const QString &caption, const QString &text, Icon icon)
    : QFrame(control->window(), Qt::ToolTip | Qt::FramelessWindowHint),
      m_control(control)
{
    setObjectName(QStringLiteral("BalloonHint"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::Box);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setAutoFillBackground(true);

    auto *iconLabel = new QLabel(this);
    iconLabel->setPixmap(style()->standardIcon(pixmapOf(icon)).pixmap(24, 24));
    m_caption = new QLabel(caption, this);
    m_caption->setObjectName(QStringLiteral("BalloonHint_Caption"));
    // Without this, QLabel would detect rich text by itself and interpret markup in the caption;
    // the text below gets the same setting.
    m_caption->setTextFormat(Qt::PlainText);
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    m_text = new QLabel(text, this);
    m_text->setObjectName(QStringLiteral("BalloonHint_Text"));
    m_text->setTextFormat(Qt::PlainText);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(8, 6, 10, 8);
    layout->addWidget(iconLabel, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(m_caption, 0, 1);
    layout->addWidget(m_text, 1, 1);

    adjustSize();
    // A window is placed in screen coordinates. For a control 200 wide and 30 high, the balloon's
    // corner lies at the control's point (50, 30), a quarter along its lower edge.
    move(control->mapToGlobal(QPoint(control->width() / 4, control->height())));
    // With the balloon as context object, the timer's call is dropped if the balloon is deleted
    // earlier.
    QTimer::singleShot(kShownMs, this, &QWidget::close);
    qApp->installEventFilter(this);
}

BalloonHint *BalloonHint::Show(QWidget *control, const QString &caption, const QString &text, Icon icon)
{
    if (BalloonHint *showing = Current())
        showing->close();
    auto *balloon = new BalloonHint(control, caption, text, icon);
    current() = balloon;
    balloon->show();
    return balloon;
}

BalloonHint *BalloonHint::Current()
{
    BalloonHint *balloon = current();
    // A closed balloon exists until its deferred deletion runs, so the pointer alone does not
    // prove that it is showing.
    return balloon && balloon->isVisible() ? balloon : nullptr;
}

QString BalloonHint::caption() const { return m_caption->text(); }
QString BalloonHint::text() const { return m_text->text(); }

bool BalloonHint::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        if (watched != this)
            close();
        break;
    default:
        break;
    }
    // The event is not consumed: the click or key that closes the balloon still reaches its
    // target.
    return QFrame::eventFilter(watched, event);
}

} // namespace qp::ui
