#pragma once

#include "databaseref.h"

#include <QWidget>

class BusyButton;
class DatabaseClient;
class TollGateCharge;
class QPushButton;
class Screen;
class TextField;
class TitleBar;

// The fields that the add and the edit form of a toll-gate charge share: "city", "location",
// "price", the vehicle-type row and "Submit". The type is chosen with "Car" and "truck",
// which store the lower-case words; the chosen one stays checked so that the administrator
// sees what will be stored. A type that is neither (an older record's) checks neither button
// and is kept until one is pressed.
//
// The form never writes anything: its screen's FormSubmit runs "Submit". Enter in a field does
// nothing.
class TollChargeForm final : public QWidget {
    Q_OBJECT

public:
    explicit TollChargeForm(QWidget *parent = nullptr);

    TextField *cityField() const { return m_city; }
    TextField *locationField() const { return m_location; }
    TextField *priceField() const { return m_price; }
    BusyButton *submitButton() const { return m_submit; }
    QList<TextField *> fields() const { return {m_city, m_location, m_price}; }

    // The stored vehicle type in the user's language ("car" and "truck"; another as stored).
    static QString vehicleName(const QString &stored);

    QString vehicle() const { return m_vehicle; }
    void setVehicle(const QString &vehicle);

    // The entry as the form stands, under id.
    TollGateCharge charge(const QString &id) const;
    // Fills the form with an entry's texts.
    void setCharge(const TollGateCharge &charge);
    // Where the entry under key is stored.
    static DatabaseRef entryRef(DatabaseClient *database, const QString &key);

    // Lays out screen as the title bar over its form page holding this form, Tab running
    // through the fields, the type buttons and "Submit".
    void fillScreen(Screen *screen, TitleBar *bar);

private:
    QPushButton *makeTypeButton(const QString &label, const QString &name, const QString &value);

    TextField *m_city;
    TextField *m_location;
    TextField *m_price;
    QPushButton *m_car;
    QPushButton *m_truck;
    BusyButton *m_submit;
    QString m_vehicle;
};
