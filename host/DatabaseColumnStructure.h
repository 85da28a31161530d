// Description of one configuration column that a plug-in registers with the host.
#pragma once

#include <QList>
#include <QString>

class DatabaseColumnStructure {
public:
    // The host's column kinds; plug-ins pass the numbers.
    enum DataType {
        Integer = 0,
        Double = 1,
        String = 2,
        Boolean = 3,
        DateTime = 4,
        Blob = 5,
        Json = 6,
        Password = 7,
        Text = 8,
    };

    struct SelectionValue {
        QString label;  // shown to the user
        QString value;  // stored in the settings map
        bool operator==(const SelectionValue& o) const { return label == o.label && value == o.value; }
    };

    DatabaseColumnStructure() = default;
    DatabaseColumnStructure(const QString& name, DataType dataType, int size, const QString& defaultValue,
                            const QString& description);

    void insertSelectionValues(const QString& label, const QString& value);

    QString name;
    DataType dataType = Integer;
    int size = 0;
    QString defaultValue;
    QString description;
    QList<SelectionValue> selectionValues;
    bool visible = true;
    bool required = false;
};
