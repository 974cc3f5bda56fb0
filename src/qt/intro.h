#ifndef TOLVA_QT_INTRO_H
#define TOLVA_QT_INTRO_H

#include <QDialog>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <cstdint>

namespace Ui
{
class Intro;
}

/** Decimal gigabytes, as disks are sold. */
static const uint64_t BYTES_PER_GB = 1000000000;
/** The space the block chain needs in the data directory. */
static const uint64_t REQUIRED_DATA_SIZE = 1 * BYTES_PER_GB;

/**
 * The data-directory chooser shown before the configuration file is read: on the first start,
 * when the stored directory is gone, or with -choosedatadir. While the user types, a
 * FreespaceChecker on a worker thread owned by the dialog reports whether the path can be used
 * and how much space its disk offers; checks coalesce, so the worker always looks at the latest
 * text. The dialog itself is GUI thread only; getPathToCheck is the one call made from the worker.
 */
class Intro : public QDialog
{
    Q_OBJECT

public:
    explicit Intro(QWidget* parent = nullptr);
    ~Intro() override;

    QString getDataDirectory();
    /** Fills the path field; the default directory selects the default choice and locks the field. */
    void setDataDirectory(const QString& dataDir);

    /**
     * Fixes the data directory unless a non-empty -datadir already does (an empty one is dropped
     * from the options first): the stored choice, asked for when it does not exist or with
     * -choosedatadir, then stored and soft-set as -datadir when it is not the default. Cancelling
     * ends the process with exit code 0. Without a screen nothing is asked: the stored or default
     * choice is taken as it stands.
     */
    static void pickDataDirectory();
    /** The default data directory as text. */
    static QString getDefaultDataDirectory();
    /**
     * Makes the chosen directory with any missing parents, so that what the checker announced as
     * "will be created" holds; true also when it already is a directory.
     */
    static bool createDataDirectory(const QString& dataDir);

    /** For the checker: takes the latest path and allows the next request. Any thread. */
    QString getPathToCheck();

Q_SIGNALS:
    void requestCheck();
    void stopThread();

public Q_SLOTS:
    void setStatus(int status, const QString& message, quint64 bytesAvailable);

private Q_SLOTS:
    void on_dataDirectory_textChanged(const QString& dataDirStr);
    void on_ellipsisButton_clicked();
    void on_dataDirDefault_clicked();
    void on_dataDirCustom_clicked();

private:
    void startThread();
    void checkPath(const QString& dataDir);

    Ui::Intro* ui;
    QThread* thread = nullptr;
    QMutex mutex;
    bool signalled = false;
    QString pathToCheck;
};

/**
 * Looks at the path its Intro offers, on the worker thread it is moved to: whether the
 * directory exists, can be created, and the space available on the disk of its nearest existing
 * ancestor. File-system calls may block, which is why they run off the GUI thread.
 */
class FreespaceChecker : public QObject
{
    Q_OBJECT

public:
    explicit FreespaceChecker(Intro* intro);

    enum Status {
        StatusOk,
        StatusError,
    };

public Q_SLOTS:
    void check();

Q_SIGNALS:
    void reply(int status, const QString& message, quint64 available);

private:
    Intro* intro;
};

#endif // TOLVA_QT_INTRO_H
