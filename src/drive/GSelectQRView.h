#pragma once

#include <QFrame>
#include <QImage>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

// The G-Select share popover: the QR code of the client viewer link (or of the Drive folder link),
// the folder name, the count, the link with a copy button and one line of explanation. It shows
// the values it is built with.
class GSelectQRView : public QFrame {
    Q_OBJECT
public:
    GSelectQRView(QString link, int count, QString folderName, std::optional<QString> viewerLink,
                  QWidget* parent = nullptr);

    // The link shown and encoded now.
    QString displayedLink() const;
    void setShowViewer(bool viewer);
    const QImage& qrImage() const { return cachedQRImage_; }
    int qrGenerations() const { return generations_; }

    // Opens it as a popup under `anchor`.
    static GSelectQRView* popUp(QWidget* anchor, QString link, int count, QString folderName,
                                std::optional<QString> viewerLink);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateQR();
    // The displayed link cut in its middle to the width its label has.
    void elideLink();

    QString link_;
    int count_;
    QString folderName_;
    std::optional<QString> viewerLink_;
    bool showViewer_ = true;
    QImage cachedQRImage_;
    QString cachedQRLink_;
    int generations_ = 0;

    QLabel* qrLabel_ = nullptr;
    QLabel* linkLabel_ = nullptr;
    QLabel* explanation_ = nullptr;
    QPushButton* viewerSegment_ = nullptr;
    QPushButton* folderSegment_ = nullptr;
};
