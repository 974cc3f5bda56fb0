#include "qt/intro.h"

#include "qt/guiutil.h"
#include "ui_intro.h"

#include "util.h"

#include <boost/filesystem.hpp>

#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

namespace fs = boost::filesystem;

FreespaceChecker::FreespaceChecker(Intro* introIn) : intro(introIn)
{
}

void FreespaceChecker::check()
{
    const fs::path dataDir = GUIUtil::qstringToBoostPath(intro->getPathToCheck());
    uint64_t freeBytesAvailable = 0;
    int replyStatus = StatusOk;
    QString replyMessage = tr("A new data directory will be created.");

    // The nearest ancestor that exists; its disk is where the directory would be made.
    fs::path parentDir = dataDir;
    fs::path parentDirOld;
    while (parentDir.has_parent_path() && !fs::exists(parentDir)) {
        parentDir = parentDir.parent_path();
        if (parentDir == parentDirOld) break;
        parentDirOld = parentDir;
    }

    try {
        freeBytesAvailable = fs::space(parentDir).available;
        if (fs::exists(dataDir)) {
            if (fs::is_directory(dataDir)) {
                const QString separator = "<code>" + QDir::toNativeSeparators("/") + tr("name") + "</code>";
                replyStatus = StatusOk;
                replyMessage = tr("Directory already exists. Add %1 if you intend to create a new directory here.").arg(separator);
            } else {
                replyStatus = StatusError;
                replyMessage = tr("Path already exists, and is not a directory.");
            }
        } else if (!fs::is_directory(parentDir)) {
            // Nothing can be created below a file.
            replyStatus = StatusError;
            replyMessage = tr("Cannot create data directory here.");
        }
    } catch (const fs::filesystem_error&) {
        // The parent is missing or cannot be looked at.
        replyStatus = StatusError;
        replyMessage = tr("Cannot create data directory here.");
    }
    Q_EMIT reply(replyStatus, replyMessage, freeBytesAvailable);
}

Intro::Intro(QWidget* parent) : QDialog(parent), ui(new Ui::Intro)
{
    ui->setupUi(this);
    ui->sizeWarningLabel->setText(ui->sizeWarningLabel->text().arg(REQUIRED_DATA_SIZE / BYTES_PER_GB));
    startThread();
}

Intro::~Intro()
{
    delete ui;
    // Ends the worker before the dialog it reads from goes away.
    Q_EMIT stopThread();
    thread->wait();
}

QString Intro::getDataDirectory()
{
    return ui->dataDirectory->text();
}

void Intro::setDataDirectory(const QString& dataDir)
{
    ui->dataDirectory->setText(dataDir);
    if (dataDir == getDefaultDataDirectory()) {
        ui->dataDirDefault->setChecked(true);
        ui->dataDirectory->setEnabled(false);
        ui->ellipsisButton->setEnabled(false);
    } else {
        ui->dataDirCustom->setChecked(true);
        ui->dataDirectory->setEnabled(true);
        ui->ellipsisButton->setEnabled(true);
    }
}

QString Intro::getDefaultDataDirectory()
{
    return GUIUtil::boostPathToQString(GetDefaultDataDir());
}

void Intro::pickDataDirectory()
{
    // An empty -datadir means none, for the choice here and for the node later.
    if (mapArgs.count("-datadir") && mapArgs["-datadir"].empty()) {
        mapArgs.erase("-datadir");
        mapMultiArgs.erase("-datadir");
    }
    if (!GetArg("-datadir", "").empty()) return;

    QSettings settings;
    QString dataDir = settings.value("strDataDir", getDefaultDataDirectory()).toString();

    bool fExists = false;
    try {
        fExists = fs::exists(GUIUtil::qstringToBoostPath(dataDir));
    } catch (const fs::filesystem_error&) {
        // Unreadable: asked for like a missing one.
    }

    if (!fExists || GetBoolArg("-choosedatadir", false)) {
        if (GUIUtil::IsHeadless()) {
            // Nobody could answer the window; the node makes or reports the directory itself.
            fprintf(stderr, "%s: no screen to choose the data directory on; using \"%s\"\n",
                    tr("TLX Core").toLocal8Bit().constData(), dataDir.toLocal8Bit().constData());
        } else {
            Intro intro;
            intro.setDataDirectory(dataDir);
            intro.setWindowIcon(QIcon(":icons/norvane"));
            while (true) {
                if (!intro.exec()) {
                    // Nothing has been set up yet that would need an orderly end.
                    std::exit(0);
                }
                dataDir = intro.getDataDirectory();
                if (createDataDirectory(dataDir)) break;
                QMessageBox::critical(nullptr, tr("TLX Core"),
                                      tr("Error: Specified data directory \"%1\" cannot be created.").arg(dataDir));
            }
            settings.setValue("strDataDir", dataDir);
        }
    }

    if (dataDir != getDefaultDataDirectory()) SoftSetArg("-datadir", GUIUtil::qstringToBoostPath(dataDir).string());
}

bool Intro::createDataDirectory(const QString& dataDir)
{
    try {
        const fs::path path = GUIUtil::qstringToBoostPath(dataDir);
        fs::create_directories(path);
        return fs::is_directory(path);
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

void Intro::setStatus(int status, const QString& message, quint64 bytesAvailable)
{
    switch (status) {
    case FreespaceChecker::StatusOk:
        ui->errorMessage->setText(message);
        ui->errorMessage->setStyleSheet("");
        break;
    case FreespaceChecker::StatusError:
        ui->errorMessage->setText(tr("Error") + ": " + message);
        ui->errorMessage->setStyleSheet("QLabel { color: #800000 }");
        break;
    }
    if (status == FreespaceChecker::StatusError) {
        ui->freeSpace->setText("");
    } else {
        QString freeString = tr("%1 GB of free space available").arg(bytesAvailable / BYTES_PER_GB);
        if (bytesAvailable < REQUIRED_DATA_SIZE) {
            freeString += " " + tr("(of %1 GB needed)").arg(REQUIRED_DATA_SIZE / BYTES_PER_GB);
            ui->freeSpace->setStyleSheet("QLabel { color: #800000 }");
        } else {
            ui->freeSpace->setStyleSheet("");
        }
        ui->freeSpace->setText(freeString + ".");
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(status != FreespaceChecker::StatusError);
}

void Intro::on_dataDirectory_textChanged(const QString& dataDirStr)
{
    // OK waits for the answer about the new text.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    checkPath(dataDirStr);
}

void Intro::on_ellipsisButton_clicked()
{
    const QString dir = QDir::toNativeSeparators(
        QFileDialog::getExistingDirectory(nullptr, "Choose data directory", ui->dataDirectory->text()));
    if (!dir.isEmpty()) ui->dataDirectory->setText(dir);
}

void Intro::on_dataDirDefault_clicked()
{
    setDataDirectory(getDefaultDataDirectory());
}

void Intro::on_dataDirCustom_clicked()
{
    ui->dataDirectory->setEnabled(true);
    ui->ellipsisButton->setEnabled(true);
}

void Intro::startThread()
{
    thread = new QThread(this);
    FreespaceChecker* executor = new FreespaceChecker(this);
    executor->moveToThread(thread);

    connect(executor, &FreespaceChecker::reply, this, &Intro::setStatus);
    connect(this, &Intro::requestCheck, executor, &FreespaceChecker::check);
    connect(this, &Intro::stopThread, executor, &QObject::deleteLater);
    connect(this, &Intro::stopThread, thread, &QThread::quit);

    thread->start(QThread::InheritPriority);
}

void Intro::checkPath(const QString& dataDir)
{
    QMutexLocker locker(&mutex);
    pathToCheck = dataDir;
    if (!signalled) {
        signalled = true;
        Q_EMIT requestCheck();
    }
}

QString Intro::getPathToCheck()
{
    QMutexLocker locker(&mutex);
    const QString retval = pathToCheck;
    signalled = false;
    return retval;
}
