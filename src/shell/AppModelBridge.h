/*
 * Declares the QML-facing bridge over the session model. Every value is a read-only Q_PROPERTY
 * with a const getter and a NOTIFY signal of the same stem. Getters read the model on demand, and
 * the signals are emitted from model observers registered in the constructor. The bridge keeps the
 * model alive through a shared pointer.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/ObserverToken.h"

namespace tabloom {

// A forward declaration is enough because only a pointer is held, so including this header does
// not pull in the model's header.
class AppModel;

// The session controller as QML sees it: one typed property with a change
// signal per value the screens read. A computed value is announced again
// whenever one of its inputs is. Main thread only.
class AppModelBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loginRequired READ loginRequired NOTIFY loginRequiredChanged)
    Q_PROPERTY(bool loginBusy READ loginBusy NOTIFY loginBusyChanged)
    Q_PROPERTY(QString loginMessage READ loginMessage NOTIFY loginMessageChanged)
    Q_PROPERTY(bool verifyCodeSent READ verifyCodeSent NOTIFY verifyCodeSentChanged)
    Q_PROPERTY(int verifyCodeCooldown READ verifyCodeCooldown NOTIFY verifyCodeCooldownChanged)
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountNameChanged)
    Q_PROPERTY(qint64 gas READ gas NOTIFY gasChanged)
    Q_PROPERTY(bool gasKnown READ gasKnown NOTIFY gasKnownChanged)
    Q_PROPERTY(bool profileRefreshing READ profileRefreshing NOTIFY profileRefreshingChanged)
    Q_PROPERTY(bool profileRefreshFailed READ profileRefreshFailed NOTIFY profileRefreshFailedChanged)
    Q_PROPERTY(qint64 handCost READ handCost NOTIFY handCostChanged)
    Q_PROPERTY(QDateTime loginExpiry READ loginExpiry NOTIFY loginExpiryChanged)
    Q_PROPERTY(bool expiringSoon READ expiringSoon NOTIFY expiringSoonChanged)
    Q_PROPERTY(QString serverBase READ serverBase NOTIFY serverBaseChanged)
    Q_PROPERTY(QStringList openPlatforms READ openPlatforms NOTIFY openPlatformsChanged)
    Q_PROPERTY(QString platform READ platform NOTIFY platformChanged)
    Q_PROPERTY(QString lastGameID READ lastGameID NOTIFY lastGameIDChanged)
    Q_PROPERTY(QString x9Endpoint READ x9Endpoint NOTIFY x9EndpointChanged)
    Q_PROPERTY(bool broadcasting READ broadcasting NOTIFY broadcastingChanged)
    Q_PROPERTY(QString sessionID READ sessionID NOTIFY sessionIDChanged)
    Q_PROPERTY(bool pipActive READ pipActive NOTIFY pipActiveChanged)
    Q_PROPERTY(bool pipMinimized READ pipMinimized NOTIFY pipMinimizedChanged)
    Q_PROPERTY(bool pipGuideDone READ pipGuideDone NOTIFY pipGuideDoneChanged)
    Q_PROPERTY(bool pipStripGuideDone READ pipStripGuideDone NOTIFY pipStripGuideDoneChanged)
    Q_PROPERTY(bool pipDdzGuideDone READ pipDdzGuideDone NOTIFY pipDdzGuideDoneChanged)
    Q_PROPERTY(bool pipMajsoulGuideDone READ pipMajsoulGuideDone NOTIFY pipMajsoulGuideDoneChanged)
    Q_PROPERTY(QString receiverError READ receiverError NOTIFY receiverErrorChanged)
    Q_PROPERTY(QString advice READ advice NOTIFY adviceChanged)
    Q_PROPERTY(QString adviceTransport READ adviceTransport NOTIFY adviceTransportChanged)
    Q_PROPERTY(QString pineappleAiLevelMessage READ pineappleAiLevelMessage NOTIFY pineappleAiLevelMessageChanged)
    Q_PROPERTY(QString selectedAdviceModel READ selectedAdviceModel NOTIFY selectedAdviceModelChanged)
    Q_PROPERTY(QString activeAdviceModel READ activeAdviceModel NOTIFY activeAdviceModelChanged)
    Q_PROPERTY(bool logReportBusy READ logReportBusy NOTIFY logReportBusyChanged)
    Q_PROPERTY(QString logReportMessage READ logReportMessage NOTIFY logReportMessageChanged)
    Q_PROPERTY(bool logReportOK READ logReportOK NOTIFY logReportOKChanged)
    Q_PROPERTY(bool canChangePlatform READ canChangePlatform NOTIFY canChangePlatformChanged)
    Q_PROPERTY(bool adviceModelPending READ adviceModelPending NOTIFY adviceModelPendingChanged)

public:
    // Takes shared ownership of the model, so the model stays alive while the bridge's observer
    // callbacks can run; parent follows normal QObject ownership.
    explicit AppModelBridge(std::shared_ptr<AppModel> model, QObject* parent = nullptr);
    // Defined in the source file, where the model's type is complete.
    ~AppModelBridge() override;

    // No property has a WRITE accessor, so QML can read and bind these but cannot assign them.
    bool loginRequired() const;
    bool loginBusy() const;
    QString loginMessage() const;
    bool verifyCodeSent() const;
    int verifyCodeCooldown() const;
    QString accountName() const;
    qint64 gas() const;
    bool gasKnown() const;
    bool profileRefreshing() const;
    bool profileRefreshFailed() const;
    qint64 handCost() const;
    // Invalid QDateTime when the model has no expiry.
    QDateTime loginExpiry() const;
    bool expiringSoon() const;
    QString serverBase() const;
    QStringList openPlatforms() const;
    QString platform() const;
    // Empty string when the model holds no game ID; sessionID behaves the same way.
    QString lastGameID() const;
    QString x9Endpoint() const;
    bool broadcasting() const;
    QString sessionID() const;
    bool pipActive() const;
    bool pipMinimized() const;
    bool pipGuideDone() const;
    bool pipStripGuideDone() const;
    bool pipDdzGuideDone() const;
    bool pipMajsoulGuideDone() const;
    QString receiverError() const;
    QString advice() const;
    QString adviceTransport() const;
    QString pineappleAiLevelMessage() const;
    // This and activeAdviceModel are text forms only; adviceModelPending compares the model
    // values, not these strings.
    QString selectedAdviceModel() const;
    QString activeAdviceModel() const;
    bool logReportBusy() const;
    QString logReportMessage() const;
    bool logReportOK() const;
    // Computed, not stored; announced through canChangePlatformChanged when loginBusy,
    // broadcasting or sessionID changes.
    bool canChangePlatform() const;
    // True while the selected and active settings differ; announced when either changes.
    bool adviceModelPending() const;

signals:
    // Each signal is emitted with no arguments from the matching model observer, and QML re-reads
    // the property on receipt.
    void loginRequiredChanged();
    void loginBusyChanged();
    void loginMessageChanged();
    void verifyCodeSentChanged();
    void verifyCodeCooldownChanged();
    void accountNameChanged();
    void gasChanged();
    void gasKnownChanged();
    void profileRefreshingChanged();
    void profileRefreshFailedChanged();
    void handCostChanged();
    void loginExpiryChanged();
    void expiringSoonChanged();
    void serverBaseChanged();
    void openPlatformsChanged();
    void platformChanged();
    void lastGameIDChanged();
    void x9EndpointChanged();
    void broadcastingChanged();
    void sessionIDChanged();
    void pipActiveChanged();
    void pipMinimizedChanged();
    void pipGuideDoneChanged();
    void pipStripGuideDoneChanged();
    void pipDdzGuideDoneChanged();
    void pipMajsoulGuideDoneChanged();
    void receiverErrorChanged();
    void adviceChanged();
    void adviceTransportChanged();
    void pineappleAiLevelMessageChanged();
    void selectedAdviceModelChanged();
    void activeAdviceModelChanged();
    void logReportBusyChanged();
    void logReportMessageChanged();
    void logReportOKChanged();
    // Emitted only alongside loginBusyChanged, broadcastingChanged and sessionIDChanged.
    void canChangePlatformChanged();
    // Emitted only alongside selectedAdviceModelChanged and activeAdviceModelChanged.
    void adviceModelPendingChanged();

private:
    // Must be non-null: the constructor and every getter dereference it.
    std::shared_ptr<AppModel> model_;
    // One token per observed model value, 35 in all; the two computed properties have none of
    // their own.
    std::vector<plat::ObserverToken> observers_;
};

}  // namespace tabloom
