#include "app/shell/users.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/shell/formplace.h"
#include "app/shell/msgbox.h"
#include "base/cp1252.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "include/Qumaint32.h"
#include "ui/languagetexts.h"

namespace shell {

namespace {

constexpr std::size_t kFieldBytes = 256;
constexpr std::size_t kPriorityOffset = 1280;
constexpr std::size_t kLogoutOffset = 1284;

using base::upper;

bool isHash(const std::string &stored) { return stored.rfind(crypto_pwhash_STRPREFIX, 0) == 0; }

// The stored (scrambled) form of a text.
std::string scramble(const std::string &plain)
{
    char buffer[kFieldBytes] = {};
    const std::size_t n = std::min(plain.size(), base::kShortStringMax);
    std::memcpy(buffer, plain.data(), n);
    DecryptString(buffer);
    return std::string(buffer, n);
}

// The plain form of a stored text. The scramble may put a zero byte into the
// stored form, where the core's routine would stop; such a text is then
// read a byte at a time, each position's key byte found by scrambling the
// plain text read so far followed by a probe byte.
std::string descramble(const std::string &stored)
{
    if (stored.find('\0') == std::string::npos) {
        char buffer[kFieldBytes] = {};
        std::memcpy(buffer, stored.data(), stored.size());
        EncryptString(buffer);
        return std::string(buffer, stored.size());
    }
    std::string plain;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const std::string probe = scramble(plain + '\x01');
        const unsigned char key = static_cast<unsigned char>(probe[i]) ^ 0x01;
        plain += static_cast<char>(static_cast<unsigned char>(stored[i]) ^ key);
    }
    return plain;
}

void putField(unsigned char *dst, const std::string &bytes)
{
    const std::size_t n = std::min(bytes.size(), base::kShortStringMax);
    dst[0] = static_cast<unsigned char>(n);
    std::memcpy(dst + 1, bytes.data(), n);
}

std::string getField(const unsigned char *src)
{
    return std::string(reinterpret_cast<const char *>(src + 1), src[0]);
}

void putInt(unsigned char *dst, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        dst[i] = static_cast<unsigned char>(u >> (8 * i));
}

int32_t getInt(const unsigned char *src)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(src[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

int g_failedLogons = 0;
int g_failureDelayMs = 1000;

} // namespace

bool storableText(const std::string &text)
{
    return text.size() <= base::kShortStringMax && text.find('\0') == std::string::npos;
}

std::string hashPassword(const std::string &password)
{
    if (sodium_init() < 0)
        return {};
    char out[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return out;
}

bool verifyPassword(const std::string &hash, const std::string &password)
{
    if (hash.empty() || sodium_init() < 0)
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

UserFile::UserFile(std::string path) : path_(std::move(path)) {}

bool UserFile::exists() const { return QFile::exists(QString::fromStdString(path_)); }

std::vector<unsigned char> UserFile::encode(const UserRecord &r)
{
    std::vector<unsigned char> bytes(kUserRecordBytes, 0);
    putField(bytes.data() + 0, scramble(r.name));
    putField(bytes.data() + 256, r.passwordHash);
    putField(bytes.data() + 512, scramble(r.menuFile));
    putField(bytes.data() + 768, scramble(r.buttonFile));
    putField(bytes.data() + 1024, scramble(r.logonProcedure));
    putInt(bytes.data() + kPriorityOffset, r.priority);
    putInt(bytes.data() + kLogoutOffset, r.logoutTime);
    return bytes;
}

UserRecord UserFile::decode(const unsigned char *bytes, bool *scrambledPassword)
{
    UserRecord r;
    r.name = descramble(getField(bytes));
    const std::string password = getField(bytes + 256);
    const bool old = !isHash(password);
    r.passwordHash = old ? hashPassword(descramble(password)) : password;
    if (scrambledPassword)
        *scrambledPassword = old;
    r.menuFile = descramble(getField(bytes + 512));
    r.buttonFile = descramble(getField(bytes + 768));
    r.logonProcedure = descramble(getField(bytes + 1024));
    r.priority = getInt(bytes + kPriorityOffset);
    r.logoutTime = getInt(bytes + kLogoutOffset);
    return r;
}

bool UserFile::load()
{
    records_.clear();
    // Only a regular file is read: a FIFO would hold the log-on.
    if (!std::filesystem::is_regular_file(path_))
        return false;
    QFile f(QString::fromStdString(path_));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    f.close();
    bool convert = false;
    const auto *data = reinterpret_cast<const unsigned char *>(all.constData());
    // A trailing part record is not a user.
    for (qsizetype at = 0; at + qsizetype(kUserRecordBytes) <= all.size(); at += kUserRecordBytes) {
        bool old = false;
        records_.push_back(decode(data + at, &old));
        convert = convert || old;
    }
    if (convert)
        return save();
    return true;
}

bool UserFile::save(std::string *why) const
{
    std::string bytes;
    for (const UserRecord &r : records_) {
        const std::vector<unsigned char> record = encode(r);
        bytes.append(reinterpret_cast<const char *>(record.data()), record.size());
    }
    // Saved as every file (a link followed, what is no regular file its
    // user may write left as it is); the file holds the password hashes:
    // only its owner reads it, from the moment it is written (an older file
    // that others could read too).
    std::string refused;
    if (base::replaceSaveTarget(path_, bytes, refused, 0600))
        return true;
    if (why)
        *why = refused;
    return false;
}

std::optional<std::size_t> UserFile::find(const std::string &name) const
{
    const std::string key = upper(name);
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (upper(records_[i].name) == key)
            return i;
    return std::nullopt;
}

// ------------------------------------------------------------------------------------------------

int PasswordDialog::failedLogonsInProcess() { return g_failedLogons; }
void PasswordDialog::resetFailedLogons() { g_failedLogons = 0; }
void PasswordDialog::setFailureDelayMs(int ms) { g_failureDelayMs = std::max(0, ms); }

PasswordDialog::PasswordDialog(const std::string &configDirectory, QWidget *parent)
    : QDialog(parent), configDirectory_(configDirectory),
      file_(QDir(QString::fromStdString(configDirectory)).filePath("USERS.CFG").toStdString())
{
    userLabel_ = new QLabel(this);
    pwdLabel_ = new QLabel(this);
    userBox_ = new QComboBox(this);
    userBox_->setMinimumWidth(220);
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setEchoMode(QLineEdit::Password);
    passwordEdit_->setMaxLength(int(base::kShortStringMax));
    userLabel_->setBuddy(userBox_);
    pwdLabel_->setBuddy(passwordEdit_);

    propertyBox_ = new QGroupBox(this);
    menuBox_ = new QComboBox(propertyBox_);
    buttonBox_ = new QComboBox(propertyBox_);
    batchBox_ = new QComboBox(propertyBox_);
    batchBox_->setEditable(true);
    priorityBox_ = new QComboBox(propertyBox_);
    for (int p : {1, 5, 10})
        priorityBox_->addItem(QString::number(p), p);
    logoutEdit_ = new QSpinBox(propertyBox_);
    logoutEdit_->setRange(0, 1000000000);
    auto *props = new QFormLayout(propertyBox_);
    props->addRow(langText(209, "Menu File"), menuBox_);
    props->addRow(langText(210, "Button File"), buttonBox_);
    props->addRow(langText(140, "Batch"), batchBox_);
    props->addRow(langText(211, "Priority"), priorityBox_);
    props->addRow(lang2Text(68, "Auto-logout time") + " [s]", logoutEdit_);

    changeButton_ = new QPushButton(langText(108, "&Save"), this);
    okButton_ = new QPushButton(langText(20, "&Ok"), this);
    cancelButton_ = new QPushButton(langText(19, "&Cancel"), this);
    // "&" and the text "Clear": its letter moves on where another button of
    // the dialog has it already ("&Enregistrer" and "&Effacer" in French).
    clearButton_ = new QPushButton(
        ui::freeAccelerator("&" + langText(95, "Clear"),
                            {changeButton_->text(), okButton_->text(), cancelButton_->text()}),
        this);
    okButton_->setDefault(true);
    userBox_->setObjectName("UserBox");
    passwordEdit_->setObjectName("PasswordEdit");
    propertyBox_->setObjectName("PropertyBox");
    menuBox_->setObjectName("MenuBox");
    buttonBox_->setObjectName("ButtonBox");
    batchBox_->setObjectName("LoginBatchBox");
    priorityBox_->setObjectName("PrioritySpin");
    logoutEdit_->setObjectName("LogoutTimeEdit");
    changeButton_->setObjectName("ChangeButton");
    clearButton_->setObjectName("ClearButton");
    okButton_->setObjectName("PwdOk");
    cancelButton_->setObjectName("PwdCancel");

    auto *grid = new QGridLayout;
    grid->addWidget(userLabel_, 0, 0);
    grid->addWidget(userBox_, 0, 1);
    grid->addWidget(pwdLabel_, 1, 0);
    grid->addWidget(passwordEdit_, 1, 1);
    auto *adminButtons = new QHBoxLayout;
    adminButtons->addWidget(changeButton_);
    adminButtons->addWidget(clearButton_);
    adminButtons->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    waitLabel_ = new QLabel(this);
    waitLabel_->setObjectName("WaitLabel");
    waitLabel_->setStyleSheet("color: red;");
    waitLabel_->setWordWrap(true);
    waitLabel_->hide();
    auto *top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(waitLabel_);
    top->addWidget(propertyBox_);
    top->addLayout(adminButtons);
    top->addLayout(buttons);

    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(changeButton_, &QPushButton::clicked, this, [this] { saveUser(); });
    connect(clearButton_, &QPushButton::clicked, this, [this] { deleteUser(); });
    connect(userBox_, &QComboBox::currentTextChanged, this,
            [this](const QString &t) { showUser(t); });
    auto enableSave = [this] { changeButton_->setEnabled(mode_ == Mode::Administration); };
    connect(menuBox_, &QComboBox::currentTextChanged, this, enableSave);
    connect(buttonBox_, &QComboBox::currentTextChanged, this, enableSave);
    connect(batchBox_, &QComboBox::currentTextChanged, this, enableSave);
    connect(priorityBox_, &QComboBox::currentIndexChanged, this, enableSave);
    connect(logoutEdit_, &QSpinBox::valueChanged, this, enableSave);
    connect(passwordEdit_, &QLineEdit::textChanged, this, enableSave);
    changeButton_->setEnabled(false);
}

std::string PasswordDialog::lang(int index, const char *fallback) const
{
    unsigned char buffer[256] = {0};
    SetLangString(buffer, static_cast<uint8_t>(index));
    const std::string t = base::getShortString(buffer);
    return t.empty() ? std::string(fallback) : t;
}

std::string PasswordDialog::noUsersText() const
{
    unsigned char buffer[256] = {0};
    SetLang2String(buffer, 231);
    const std::string text = base::getShortString(buffer);
    return text.empty() ? "USERS.CFG holds no users yet: the supervisor adds them in User "
                          "Administration (start with -SUPERVISOR)."
                        : text;
}

std::string PasswordDialog::fileError(bool creating) const
{
    char buffer[256] = {0};
    SetProcString(creating ? 22 : 27, buffer);
    std::string text = buffer;
    if (text.empty())
        text = creating ? " File cannot be created:" : " Error file access:";
    return text + " USER.CFG";
}

void PasswordDialog::error(const std::string &text)
{
    showMessageBox(this, lang(137, "Error"), text, 16, languageButtonTexts());
    raise();
    activateWindow();
}

void PasswordDialog::logEvent(const std::string &subject, const std::string &event) const
{
    shell::logEvent(subject, event);
}

bool PasswordDialog::registerUserDialog(const std::string &title, const std::string &preselect)
{
    mode_ = Mode::Logon;
    setWindowTitle(base::fromCp1252(title));
    result_ = LogonResult{};
    propertyBox_->hide();
    changeButton_->hide();
    clearButton_->hide();
    userBox_->setEditable(false);
    userLabel_->setText(langText(202, "Enter") + " " + langText(203, "Username"));
    pwdLabel_->setText(langText(202, "Enter") + " " + langText(204, "Password"));
    failedHere_ = 0;
    const std::string failure = fileError(false);
    if (!file_.exists() || !file_.load()) {
        error(failure);
        return false;
    }
    // A file that opens but holds no user is not an access error: say so.
    if (file_.records().empty()) {
        error(noUsersText());
        return false;
    }
    QStringList names;
    for (const UserRecord &r : file_.records())
        names << QString::fromStdString(r.name);
    names.sort(Qt::CaseInsensitive);
    userBox_->addItems(names);
    if (const auto i = file_.find(preselect))
        userBox_->setCurrentText(QString::fromStdString(file_.records()[*i].name));
    passwordEdit_->setFocus();
    holdBackOk();
    return true;
}

bool PasswordDialog::changePasswordDialog(const std::string &title, const std::string &userName)
{
    mode_ = Mode::ChangePassword;
    setWindowTitle(base::fromCp1252(title));
    propertyBox_->hide();
    changeButton_->hide();
    clearButton_->hide();
    userBox_->setEditable(false);
    userBox_->addItem(QString::fromStdString(userName));
    userBox_->setEnabled(false);
    userLabel_->setText(langText(203, "Username"));
    pwdLabel_->setText(langText(202, "Enter") + " " + langText(207, "old Password"));
    changeStep_ = 0;
    changeUser_ = userName;
    if (!file_.exists() || !file_.load()) {
        error(fileError(false));
        return false;
    }
    passwordEdit_->setFocus();
    return true;
}

bool PasswordDialog::administrationDialog(const std::string &title)
{
    mode_ = Mode::Administration;
    setWindowTitle(base::fromCp1252(title));
    propertyBox_->show();
    changeButton_->show();
    clearButton_->show();
    clearButton_->setEnabled(false);
    userBox_->clear();
    userBox_->setEditable(true);
    userLabel_->setText(langText(203, "Username"));
    pwdLabel_->setText(langText(204, "Password"));
    passwordEdit_->setPlaceholderText(lang2Text(241, "unchanged"));
    const QDir dir(QString::fromStdString(configDirectory_));
    auto fill = [&dir](QComboBox *box, const QString &pattern) {
        box->clear();
        QStringList names;
        for (const QString &n :
             dir.entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System))
            names << n.toUpper();
        names.sort();
        box->addItems(names);
        box->setCurrentIndex(-1);
    };
    fill(menuBox_, "M*.DEF");
    fill(buttonBox_, "B*.DEF");
    fill(batchBox_, "*.KDB");
    // A missing user file is written by the first Save, not here: an empty
    // file left behind by Ok or Cancel would ask every later start for a
    // log-on that no user can give. Whether it can be written is known now.
    if (file_.exists()) {
        if (!file_.load()) {
            error(fileError(false));
            return false;
        }
    } else if (!QFileInfo(QString::fromStdString(configDirectory_)).isWritable()) {
        error(fileError(true));
        return false;
    }
    QStringList names;
    for (const UserRecord &r : file_.records())
        names << QString::fromStdString(r.name);
    names.sort(Qt::CaseInsensitive);
    QSignalBlocker block(userBox_);
    userBox_->addItems(names);
    userBox_->setCurrentIndex(-1);
    userBox_->setCurrentText({});
    changeButton_->setEnabled(false);
    return true;
}

void PasswordDialog::showUser(const QString &name)
{
    changeButton_->setEnabled(false);
    const auto i = file_.find(name.toStdString());
    clearButton_->setEnabled(bool(i));
    // The password is never shown: the edit stays empty.
    passwordEdit_->clear();
    if (!i || mode_ != Mode::Administration)
        return;
    const UserRecord &r = file_.records()[*i];
    priorityBox_->setCurrentIndex(std::max(0, priorityBox_->findData(r.priority)));
    auto select = [](QComboBox *box, const std::string &value) {
        box->setCurrentIndex(box->findText(QString::fromStdString(upper(value))));
    };
    select(menuBox_, r.menuFile);
    select(buttonBox_, r.buttonFile);
    select(batchBox_, r.logonProcedure);
    if (batchBox_->currentIndex() < 0)
        batchBox_->setCurrentText(QString::fromStdString(r.logonProcedure));
    logoutEdit_->setValue(r.logoutTime);
    changeButton_->setEnabled(false);
}

void PasswordDialog::saveUser()
{
    std::string name = userBox_->currentText().toStdString();
    if (name.empty())
        return;
    if (name[0] >= 'a' && name[0] <= 'z')
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    const std::string password = passwordEdit_->text().toStdString();
    const std::string menu = menuBox_->currentText().toStdString();
    const std::string button = buttonBox_->currentText().toStdString();
    const std::string batch = batchBox_->currentText().toStdString();
    for (const std::string *t :
         {static_cast<const std::string *>(&name), &password, &menu, &button, &batch})
        if (!storableText(*t)) {
            error(fileError(false));
            return;
        }
    const auto i = file_.find(name);
    UserRecord r = i ? file_.records()[*i] : UserRecord{};
    if (!i || !password.empty())
        r.passwordHash = hashPassword(password);
    r.name = i ? r.name : name;
    r.menuFile = menu;
    r.buttonFile = button;
    r.logonProcedure = batch;
    r.priority = priorityBox_->currentData().toInt();
    r.logoutTime = logoutEdit_->value();
    std::vector<UserRecord> before = file_.records();
    if (i)
        file_.records()[*i] = r;
    else
        file_.records().push_back(r);
    if (std::string why; !file_.save(&why)) {
        file_.records() = before;
        error(fileError(false) + (why.empty() ? "" : "\n" + base::systemName(why)));
        return;
    }
    logEvent("USER ADMINISTRATION", "User added:" + name);
    {
        QSignalBlocker block(userBox_);
        if (!i)
            userBox_->addItem(QString::fromStdString(name));
        userBox_->setCurrentText(QString::fromStdString(r.name));
    }
    passwordEdit_->clear();
    clearButton_->setEnabled(true);
    changeButton_->setEnabled(false);
}

void PasswordDialog::deleteUser()
{
    const std::string name = userBox_->currentText().toStdString();
    logEvent("USER ADMINISTRATION", "User cleared:" + name);
    std::vector<UserRecord> before = file_.records();
    auto &recs = file_.records();
    const std::string key = upper(name);
    recs.erase(std::remove_if(recs.begin(), recs.end(),
                              [&](const UserRecord &r) { return upper(r.name) == key; }),
               recs.end());
    if (recs.size() == before.size())
        return;
    if (std::string why; !file_.save(&why)) {
        recs = before;
        error(fileError(false) + (why.empty() ? "" : "\n" + base::systemName(why)));
        return;
    }
    QSignalBlocker block(userBox_);
    const int at = userBox_->findText(QString::fromStdString(name), Qt::MatchFixedString);
    if (at >= 0)
        userBox_->removeItem(at);
    userBox_->setCurrentIndex(-1);
    userBox_->setCurrentText({});
    passwordEdit_->clear();
    menuBox_->setCurrentIndex(-1);
    buttonBox_->setCurrentIndex(-1);
    batchBox_->setCurrentIndex(-1);
    batchBox_->setCurrentText({});
    priorityBox_->setCurrentIndex(0);
    logoutEdit_->setValue(0);
    clearButton_->setEnabled(false);
    changeButton_->setEnabled(false);
}

void PasswordDialog::holdBackOk()
{
    const int delay = g_failedLogons * g_failureDelayMs;
    if (delay <= 0) {
        okButton_->setEnabled(true);
        return;
    }
    okButton_->setEnabled(false);
    QTimer::singleShot(delay, this, [this] {
        okButton_->setEnabled(true);
        waitLabel_->hide();
    });
}

// Enter (or OK) while a wrong password holds the log-on back is said to
// wait, not passed over in silence.
void PasswordDialog::sayLogonWaits()
{
    unsigned char buffer[256] = {0};
    SetLang2String(buffer, 203);
    std::string text = base::getShortString(buffer);
    if (text.empty())
        text = "A wrong password holds the log-on back for a moment: try again then";
    waitLabel_->setText(base::fromCp1252(text));
    waitLabel_->show();
    QApplication::beep();
}

void PasswordDialog::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && mode_ == Mode::Logon && !okButton_->isEnabled()) {
        sayLogonWaits();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PasswordDialog::done(int r)
{
    const std::string name = userBox_->currentText().toStdString();
    const std::string typed = passwordEdit_->text().toStdString();
    if (r == QDialog::Accepted) {
        if (mode_ == Mode::Logon) {
            if (!okButton_->isEnabled()) {
                sayLogonWaits();
                return;
            }
            const auto i = file_.find(name);
            if (i && verifyPassword(file_.records()[*i].passwordHash, typed)) {
                const UserRecord &u = file_.records()[*i];
                result_ = LogonResult{u.name,           u.menuFile, u.buttonFile,
                                      u.logonProcedure, u.priority, u.logoutTime};
                g_failedLogons = 0;
                logEvent("LOGIN", "User:" + name + " Priority:" + std::to_string(u.priority));
                QDialog::done(r);
                return;
            }
            result_ = LogonResult{};
            ++failedHere_;
            ++g_failedLogons;
            logEvent("LOGIN", "User:" + name + " Wrong password!");
            error(lang(213, "Wrong Password"));
            passwordEdit_->clear();
            if (failedHere_ >= 3) {
                QDialog::done(QDialog::Rejected);
                return;
            }
            holdBackOk();
            return;
        }
        if (mode_ == Mode::Administration) {
            logEvent("USERADMINISTRATION", "Exit");
            QDialog::done(r);
            return;
        }
        // Change of the own password in three steps.
        const auto i = file_.find(changeUser_);
        if (changeStep_ == 0) {
            if (!i || !verifyPassword(file_.records()[*i].passwordHash, typed)) {
                error(lang(213, "Wrong Password"));
                logEvent("CHANGE PASSWORD", "User:" + name + " Wrong password!");
                QDialog::done(QDialog::Rejected);
                return;
            }
            changeStep_ = 1;
            pwdLabel_->setText(langText(208, "new Password"));
            passwordEdit_->clear();
            passwordEdit_->setFocus();
            return;
        }
        if (changeStep_ == 1) {
            if (!storableText(typed)) {
                error(lang(213, "Wrong Password"));
                return;
            }
            newPassword_ = typed;
            pwdLabel_->setText(langText(214, "Verification"));
            passwordEdit_->clear();
            changeStep_ = 2;
            passwordEdit_->setFocus();
            return;
        }
        if (newPassword_ == typed && i) {
            std::vector<UserRecord> before = file_.records();
            file_.records()[*i].passwordHash = hashPassword(typed);
            std::string why;
            if (file_.save(&why)) {
                logEvent("CHANGE PASSWORD", "User:" + name + " Password changed");
                QDialog::done(r);
                return;
            }
            file_.records() = before;
            error(fileError(false) + (why.empty() ? "" : "\n" + base::systemName(why)));
        } else {
            error(lang(213, "Wrong Password"));
            logEvent("CHANGE PASSWORD", "User:" + name + " Verification failed");
        }
        QDialog::done(QDialog::Rejected);
        return;
    }
    if (mode_ == Mode::Logon) {
        result_ = LogonResult{};
        logEvent("LOGIN", "Cancelled");
    } else if (mode_ == Mode::Administration) {
        logEvent("USER ADMINISTRATION", "Cancelled");
    } else {
        logEvent("CHANGE PASSWORD", "Cancelled");
    }
    QDialog::done(r);
}

void PasswordDialog::showEvent(QShowEvent *event)
{
    if (!placed_) {
        restorePlace(this, "Passwd");
        placed_ = true;
    }
    QDialog::showEvent(event);
}

void PasswordDialog::hideEvent(QHideEvent *event)
{
    storePlace(this, "Passwd");
    QDialog::hideEvent(event);
}

bool userFileHoldsUsers(const std::string &configDirectory)
{
    const auto file = base::findCaseInsensitive(configDirectory + "USERS.CFG");
    if (!file)
        return false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(*file, ec);
    return !ec && size >= kUserRecordBytes;
}

std::optional<UserRecord> lookUpUser(const std::string &configDirectory, const std::string &name)
{
    UserFile file(configDirectory + "USERS.CFG");
    // A file that is not made of whole records is damaged.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file.path(), ec);
    if (ec || size % kUserRecordBytes != 0 || !file.load())
        return std::nullopt;
    if (const auto i = file.find(name))
        return file.records()[*i];
    return std::nullopt;
}

bool openChangePasswordDialog(QWidget *owner, const std::string &configDirectory,
                              const std::string &title, const std::string &userName)
{
    auto *d = new PasswordDialog(configDirectory, owner);
    d->setAttribute(Qt::WA_DeleteOnClose);
    if (!d->changePasswordDialog(title, userName)) {
        delete d;
        return false;
    }
    d->open();
    return true;
}

bool openAdministrationDialog(QWidget *owner, const std::string &configDirectory,
                              const std::string &title)
{
    auto *d = new PasswordDialog(configDirectory, owner);
    d->setAttribute(Qt::WA_DeleteOnClose);
    if (!d->administrationDialog(title)) {
        delete d;
        return false;
    }
    d->open();
    return true;
}

bool openLogonDialog(QWidget *owner, const std::string &configDirectory, const std::string &title,
                     const std::string &preselect)
{
    auto *d = new PasswordDialog(configDirectory, owner);
    d->setAttribute(Qt::WA_DeleteOnClose);
    if (!d->registerUserDialog(title, preselect)) {
        delete d;
        return false;
    }
    QObject::connect(d, &QDialog::finished, d, [d] {
        const LogonResult &r = d->result();
        // The caller keeps the previous user unless a user logged on.
        if (!r.userName.empty() && r.priority != 0)
            SetUserName(r.userName.c_str(), r.priority, r.logoutTime, r.menuFile.c_str(),
                        r.buttonFile.c_str(), r.batchFile.c_str());
    });
    d->open();
    return true;
}

} // namespace shell
