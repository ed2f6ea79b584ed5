// The PLU manager's memory-table file (the department list).
#include "core/mem_table_file.h"
#include "test_support.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace tmk;

namespace {

MemTable departments()
{
    MemTable t{departmentFields(), {}};
    t.rows << QVariantList{3, QByteArray("Fruit"), true, false, 9.0, 2.5};
    t.rows << QVariantList{7, QVariant(), false, true, QVariant(), 0.0};
    return t;
}

} // namespace

TEST(MemTableFile, DepartmentsRoundTripByteExact)
{
    const QByteArray stream = writeMemTable(departments());
    // "Ver", 1.91, six fields; the first descriptor is DeptId: size 4, type 3, name length 7.
    EXPECT_EQ(stream.left(3), QByteArray("Ver"));
    EXPECT_EQ(qFromLittleEndian<double>(stream.constData() + 3), 1.91);
    EXPECT_EQ(qFromLittleEndian<qint32>(stream.constData() + 11), 6);
    EXPECT_EQ(stream.mid(15, 15), QByteArray("\x04\0\0\0\x03\0\x07\0DeptId\0", 15));
    MemTable back;
    QString error;
    ASSERT_TRUE(readMemTable(stream, departmentFields(), back, &error));
    EXPECT_EQ(back.rows, departments().rows);
    EXPECT_EQ(writeMemTable(back), stream);
}

TEST(MemTableFile, FieldsMatchedByNameAndDamageRefused)
{
    // A table that stores only SGST and an extra field is read into the department fields.
    MemTable other{{{QStringLiteral("Extra"), MemTableField::Text, 10}, {QStringLiteral("sgst"), MemTableField::Real, 8},
                    {QStringLiteral("DeptId"), MemTableField::Integer, 4}},
                   {{QByteArray("x"), 5.0, 4}, {QByteArray("y"), 6.0, 5}}};
    QByteArray stream = writeMemTable(other);
    MemTable t;
    ASSERT_TRUE(readMemTable(stream, departmentFields(), t));
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.rows[1][0].toInt(), 5);
    EXPECT_EQ(t.rows[1][5].toDouble(), 6.0);
    EXPECT_TRUE(t.rows[1][4].isNull());
    // A record cut short at the end is dropped; the ones before it stay.
    ASSERT_TRUE(readMemTable(stream.left(stream.size() - 3), departmentFields(), t));
    EXPECT_EQ(t.rows.size(), 1);

    QString error;
    for (QByteArray bad : {QByteArray("Vex"), stream.left(12), QByteArray()}) {
        EXPECT_FALSE(readMemTable(bad, departmentFields(), t, &error));
        EXPECT_EQ(error, QStringLiteral("The data is incorrect"));
    }
    QByteArray longName = stream;
    qToLittleEndian<qint16>(300, longName.data() + 15 + 6);
    EXPECT_FALSE(readMemTable(longName, departmentFields(), t));
}

TEST(MemTableFile, CountsAndLengthsCheckedAgainstTheBytesLeft)
{
    const auto header = [](qint32 count) {
        QByteArray s("Ver");
        s.append(QByteArray(8, '\0')).append(4, '\0');
        qToLittleEndian<double>(1.91, s.data() + 3);
        qToLittleEndian<qint32>(count, s.data() + 11);
        return s;
    };
    // One text field "T" of 10 characters, then a record whose length is negative.
    QByteArray negative = header(1) + QByteArray("\x0a\0\0\0\x01\0\x02\0T\0", 10) + QByteArray("\x01\xff\xff\xff\xff", 5);
    // One integer field of 0 bytes: its records would be a single flag byte each.
    QByteArray zeroSize = header(1) + QByteArray("\0\0\0\0\x03\0\x02\0I\0", 10) + QByteArray(64, '\x01');
    const struct {
        const char *what;
        QByteArray stream;
    } bad[] = {
        {"no fields, then bytes", header(0) + QByteArray(16, '\x01')},
        {"more fields than bytes", header(4096) + QByteArray("\x04\0\0\0\x03\0\x02\0I\0", 10)},
        {"negative text length", negative},
        {"fixed field of no bytes", zeroSize},
    };
    for (const auto &c : bad) {
        MemTable t;
        QString error;
        EXPECT_FALSE(readMemTable(c.stream, departmentFields(), t, &error)) << c.what;
        EXPECT_EQ(error, QStringLiteral("The data is incorrect")) << c.what;
        EXPECT_TRUE(t.rows.isEmpty() || t.rows.size() < 64) << c.what;
    }
    // A table of no fields and no records is an empty table.
    MemTable t;
    EXPECT_TRUE(readMemTable(header(0), departmentFields(), t));
    EXPECT_TRUE(t.rows.isEmpty());
}
