/*
 * Builds two small windows of the desktop program: a dialog that holds either the about text or
 * the command-line help, and the notice shown during shutdown. The dialog's constructor fills the
 * form and also keeps a plain copy in text, which printToConsole writes out, so printing does not
 * need a visible window. The destructor stores the geometry under one key for both forms, and the
 * next constructor restores it. The shutdown notice is created by its static method and refuses
 * close events.
 */
#include "utilitydialog.h"

#include "ui_helpmessagedialog.h"

#include "clientversion.h"
#include "guiutil.h"
#include "init.h"
#include "util.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTextCursor>
#include <QTextTable>
#include <QVBoxLayout>

#include <cstdio>

namespace {
/** The help form opens wide enough for this many average characters beside its image... */
const int HELP_READABLE_COLUMNS = 110;
/** ...and high enough for this many lines. */
const int HELP_READABLE_LINES = 40;
} // namespace

HelpMessageDialog::HelpMessageDialog(QWidget* parent, bool about)
    : QDialog(parent), ui(new Ui::HelpMessageDialog)
{
    ui->setupUi(this);
    GUIUtil::restoreWindowGeometry("nHelpMessageDialogWindow", this->size(), this);

    const QString version = tr("TLX Core") + " " + tr("version") + " " + QString::fromStdString(FormatFullVersion()) +
                            " " + tr("(%1-bit)").arg(64);

    if (about) {
        setWindowTitle(tr("About TLX Core"));

        const QString licenseInfo = QString::fromStdString(LicenseInfo());
        QString licenseInfoHTML = licenseInfo;
        // Each address in angle brackets becomes a link that shows the address itself.
        const QRegularExpression uri(QStringLiteral("<(.*?)>"), QRegularExpression::DotMatchesEverythingOption);
        // The links must come before the line breaks: in the other order the pattern would also
        // match the inserted break tags and turn them into links.
        licenseInfoHTML.replace(uri, QStringLiteral("<a href=\"\\1\">\\1</a>"));
        licenseInfoHTML.replace(QLatin1String("\n\n"), QLatin1String("<br><br>"));

        ui->aboutMessage->setTextFormat(Qt::RichText);
        ui->scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The plain copy takes licenseInfo rather than the HTML string, so the console output
        // carries no tags.
        text = version + "\n" + licenseInfo;
        ui->aboutMessage->setText(version + "<br><br>" + licenseInfoHTML);
        ui->aboutMessage->setWordWrap(true);
        ui->helpMessage->setVisible(false);
    } else {
        setWindowTitle(tr("Command-line options"));
        const QString header = tr("Usage:") + "\n" + "  tolva-qt [" + tr("command-line options") + "]                     " + "\n";
        QTextCursor cursor(ui->helpMessage->document());
        cursor.insertText(version);
        cursor.insertBlock();
        cursor.insertText(header);
        cursor.insertBlock();

        // The options are gathered in one string first because it is used twice: as it is for the
        // console, and split into lines for the tables below.
        std::string strUsage = HelpMessage(HMM_GUI);
        strUsage += HelpMessageGroup(tr("UI Options:").toStdString());
        strUsage += HelpMessageOpt("-choosedatadir", strprintf(tr("Choose data directory on startup (default: %u)").toStdString(), 0));
        strUsage += HelpMessageOpt("-lang=<lang>", tr("Set language, for example \"de_DE\" (default: system locale)").toStdString());
        strUsage += HelpMessageOpt("-min", tr("Start minimized").toStdString());
        strUsage += HelpMessageOpt("-rootcertificates=<file>", tr("Set SSL root certificates for payment request (default: -system-)").toStdString());
        strUsage += HelpMessageOpt("-splash", strprintf(tr("Show splash screen on startup (default: %u)").toStdString(), 1));
        const QString coreOptions = QString::fromStdString(strUsage);
        text = version + "\n" + header + "\n" + coreOptions;

        QTextTableFormat tf;
        tf.setBorderStyle(QTextFrameFormat::BorderStyle_None);
        tf.setCellPadding(2);
        QVector<QTextLength> widths;
        widths << QTextLength(QTextLength::PercentageLength, 35);
        widths << QTextLength(QTextLength::PercentageLength, 65);
        tf.setColumnWidthConstraints(widths);

        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);

        // The leading spaces decide what a line is. Two spaces and a dash start an option, three
        // spaces continue its description, any other text is a group heading, and empty lines are
        // dropped. Several description lines run together in one cell, which is why each gets a
        // trailing space.
        for (const QString& line : coreOptions.split("\n")) {
            if (line.startsWith(QLatin1String("  -"))) {
                // An option that comes before any heading still needs a table to go into.
                if (!cursor.currentTable()) cursor.insertTable(1, 2, tf);
                cursor.currentTable()->appendRows(1);
                // After an option the cursor rests in its description cell. It steps back to the
                // left cell, goes down to the row just appended, writes the option there and moves
                // right, ready for the description lines that follow.
                cursor.movePosition(QTextCursor::PreviousCell);
                cursor.movePosition(QTextCursor::NextRow);
                cursor.insertText(line.trimmed());
                cursor.movePosition(QTextCursor::NextCell);
            } else if (line.startsWith(QLatin1String("   "))) {
                cursor.insertText(line.trimmed() + ' ');
            } else if (line.size() > 0) {
                if (cursor.currentTable()) cursor.currentTable()->appendRows(1);
                cursor.movePosition(QTextCursor::Down);
                cursor.insertText(line.trimmed(), bold);
                // Each heading starts a new table for the options of its group.
                cursor.insertTable(1, 2, tf);
            }
        }

        ui->helpMessage->moveCursor(QTextCursor::Start);
        ui->scrollArea->setVisible(false);

        // The form's own size shows a handful of the hundreds of option lines. Open at a size
        // that reads a page of them, also over a smaller size an earlier run stored, as far as
        // the screen allows.
        const QFontMetrics fm(ui->helpMessage->font());
        QSize readable(ui->graphic->sizeHint().width() + fm.averageCharWidth() * HELP_READABLE_COLUMNS,
                       fm.lineSpacing() * HELP_READABLE_LINES);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            // An available area of 1920 by 1040 caps the size at 1728 by 936.
            readable = readable.boundedTo(QSize(avail.width() * 9 / 10, avail.height() * 9 / 10));
            // expandedTo takes the larger value for each dimension, so a bigger stored size is
            // never reduced. The window is centred only if it had to grow; otherwise the restored
            // position stays.
            const QSize target = size().expandedTo(readable);
            if (target != size()) {
                resize(target);
                move(avail.left() + (avail.width() - width()) / 2, avail.top() + (avail.height() - height()) / 2);
            }
        }
    }
}

HelpMessageDialog::~HelpMessageDialog()
{
    // Needs the dialog's current size and position, so it runs here, before the base class is
    // destroyed. The about form's size can therefore be what the help form starts from next time.
    GUIUtil::saveWindowGeometry("nHelpMessageDialogWindow", this);
    delete ui;
}

void HelpMessageDialog::printToConsole()
{
    // Standard output is not the debug log, so the text is not prefixed or timestamped.
    const QByteArray bytes = text.toLocal8Bit();
    // The text is passed as an argument, not as the format, so percent signs in it are printed as
    // they are. The flush pushes it out even if the stream is buffered.
    fprintf(stdout, "%s\n", bytes.constData());
    fflush(stdout);
}

void HelpMessageDialog::showOrPrint()
{
    printToConsole();
}

// No connect call names this slot: setupUi connects it through its name, made of the object
// okButton and the signal accepted. Renaming either one breaks the button without a compile error.
void HelpMessageDialog::on_okButton_accepted()
{
    close();
}

ShutdownWindow::ShutdownWindow(QWidget* parent, Qt::WindowFlags f)
    : QWidget(parent, f)
{
    QVBoxLayout* layout = new QVBoxLayout();
    layout->addWidget(new QLabel(tr("TLX Core is shutting down...") + "<br /><br />" +
                                 tr("Do not shut down the computer until this window disappears.")));
    setLayout(layout);
}

void ShutdownWindow::showShutdownWindow(QWidget* window)
{
    if (!window) return;

    // Without a parent it is a window of its own, so it stays visible while the main window is
    // hidden.
    QWidget* shutdownWindow = new ShutdownWindow();
    shutdownWindow->setAttribute(Qt::WA_DeleteOnClose);
    shutdownWindow->setWindowTitle(window->windowTitle());

    // An unshown widget reports the toolkit's default size, not its own: take its layout's size
    // first, or the halves below would place it off the centre.
    shutdownWindow->adjustSize();
    // For a window of 901 by 601 at (100, 50) the middle is (450, 300), or (550, 350) on the
    // screen. A notice of 300 by 100 is then placed at (400, 300).
    const QPoint global = window->mapToGlobal(QPoint((window->width() - 1) / 2, (window->height() - 1) / 2));
    shutdownWindow->move(global - QPoint(shutdownWindow->width() / 2, shutdownWindow->height() / 2));
    shutdownWindow->show();
}

// Ignoring the event makes Qt keep the window open, so neither the user nor a call to close()
// removes it.
void ShutdownWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
}
