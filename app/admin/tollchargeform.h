#pragma once

#include "formkey.h"

#include <QWidget>

class BusyButton;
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
// The form never writes anything: its screen reacts to submitClicked. Enter in a field does
// nothing.
class TollChargeForm final : public QWidget {
    Q_OBJECT

public:
    explicit TollChargeForm(QWidget *parent = nullptr);

    TextField *cityField() const { return m_city; }
    TextField *locationField() const { return m_location; }
    TextField *priceField() const { return m_price; }
    BusyButton *submitButton() const { return m_submit; }
    FormKey &formKey() { return m_formKey; }

    QString vehicle() const { return m_vehicle; }
    void setVehicle(const QString &vehicle);

    // Lays out screen as the title bar over a white page that scrolls vertically, holding
    // this form 50 units below the bar, centred, and chains the tab order from the bar's back
    // control through the form.
    void fillScreen(Screen *screen, TitleBar *bar);

Q_SIGNALS:
    void submitClicked();

private:
    QPushButton *makeTypeButton(const QString &label, const QString &name, const QString &value);

    FormKey m_formKey;
    TextField *m_city;
    TextField *m_location;
    TextField *m_price;
    QPushButton *m_car;
    QPushButton *m_truck;
    BusyButton *m_submit;
    QString m_vehicle;
};
