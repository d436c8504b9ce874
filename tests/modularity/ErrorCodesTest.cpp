/*
 * Holds the error-code table to literal expectations: the exact set of codes and their order, the
 * names and Russian messages of a sample, which codes carry no message, and a few exact spellings.
 * The tests read the table either by walking ErrorCodeTable() or by looking up one code with Find,
 * which answers null for a code the table lacks. A change to the table therefore has to be
 * repeated in the literals here.
 */
#include "modularity/ErrorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace common::modularity;

namespace {

// The returned pointer outlives the local `table`, so this relies on ErrorCodeTable() giving a
// view of longer-lived records and not a container that owns them.
const ErrorCodeRecord* Find(int64_t code) {
  auto table = ErrorCodeTable();
  // The search is linear, so it works whatever the order of the table; with a duplicated code the
  // first record would win.
  auto it = std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.code == code; });
  return it == table.end() ? nullptr : &*it;
}

std::string Narrow(std::u16string_view text) {
  // Names are ASCII; enough for readable failure output.
  return std::string(text.begin(), text.end());
}

TEST(ErrorCodesTest, HoldsExactlyTheUsedCodesInAscendingOrder) {
  // The codes have gaps, such as 5, 7 and 79, so an index into the table is not a code.
  const std::vector<int64_t> expected = {
      0,  1,  2,  3,  4,  6,  9,  12, 13, 14, 17, 20, 21, 22, 24, 25, 26, 27,
      32, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64,
      65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 80, 81, 82};
  std::vector<int64_t> codes;
  for (const auto& r : ErrorCodeTable()) codes.push_back(r.code);
  EXPECT_EQ(codes.size(), 53u);
  // Vector equality also compares positions, so a swapped, duplicated or additional code fails
  // even when the size is still 53.
  EXPECT_EQ(codes, expected);
}

TEST(ErrorCodesTest, NamesAndMessagesMatch) {
  struct Case {
    int64_t code;
    std::u16string_view name;
    std::u16string_view message;
  };
  // A sample only: code 3, for instance, is missing here, and the codes without a message have
  // their own test below.
  const Case cases[] = {
      {0, u"ZOMA_Error_NoError", u"Операция завершена успешно"},
      {1, u"ZOMA_Error_AlreadyDone", u"Операция уже проведена"},
      {2, u"ZOMA_Error_NoGraphManager", u"Ошибка подключения к модулю управления графическим вводом/выводом"},
      {4, u"ZOMA_Error_NoServiceManager",
       u"Невозможно найти или инициализировать модуль управления системными ресурсами"},
      {9, u"ZOMA_Error_CantCreateDeviceLibraryEvent",
       u"Ошибка создания управляющих элементов библиотеки управления устройством"},
      {12, u"ZOMA_Error_InvalidParameter", u"Неверный параметр вызова функции"},
      {13, u"ZOMA_Error_NotInitialized", u"Главная управляющая библиотека не была проинициализирована"},
      {14, u"ZOMA_Error_Busy", u"Выполняется предыдущая команда"},
      {17, u"ZOMA_Error_NotEnoughMemory", u"Не хватает памяти для выполнения запрашиваемого действия"},
      {21, u"ZOMA_Error_ScanAborted", u"Сканирование прервано"},
      {22, u"ZOMA_Error_CantRecognizeDocumentType", u"Не удалось определить тип документа"},
      {26, u"ZOMA_Error_NotAvailable", u"Запрошенная операция недоступна"},
      {32, u"ZOMA_Error_DeviceDisconnected", u"Устройство было отключено"},
      {52, u"ZOMA_Error_NoActiveDevice", u"Нет подключенного устройства"},
      {54, u"ZOMA_Error_Failed", u"Операция завершилась с ошибкой"},
      {56, u"ZOMA_Error_ImageIOError", u"Ошибка файлового ввода/вывода изображения"},
      {59, u"ZOMA_Error_CantCompensateDistortion",
       u"Ошибка при проведении компенсации геометрических искажений изображений"},
      {62, u"ZOMA_Error_CantRefineImages",
       u"Ошибка при проведении компенсации неравномерности освещения и цветовой коррекции"},
      {65, u"ZOMA_Error_CantReadMRZ", u"Не удалось найти или прочитать МЧЗ"},
      {66, u"ZOMA_Error_CantFindBarcodes", u"Не удалось найти или прочитать штрих-код"},
      {69, u"ZOMA_Error_DeviceDriver", u"Необходимо обновить драйвер устройства"},
      {70, u"ZOMA_Error_Calibration_OpenLid",
       u"Крышка считывателя открыта, что мешает проведению калибровки. Необходимо закрыть крышку и "
       u"повторить операцию."},
      {73, u"ZOMA_Error_Calibration_TargetPosition", u"Неудовлетворительное положение тест-объекта"},
      {77, u"ZOMA_Error_Calibration_LightLevelHigh", u"Изображение тест-объекта слишком светлое"},
      {78, u"ZOMA_Error_Calibration_LightLevelLow", u"Изображение тест-объекта слишком тёмное"},
      {81, u"ZOMA_Error_NotImplemented", u"Неизвестная команда"},
      {82, u"ZOMA_Error_RemoveDocument",
       u"Документ присутствует в считывателе. Необходимо извлечь документ и повторить операцию."},
  };
  for (const auto& c : cases) {
    const ErrorCodeRecord* r = Find(c.code);
    // Stops the test before a null record is dereferenced below.
    ASSERT_NE(r, nullptr) << c.code;
    EXPECT_EQ(r->name, c.name) << c.code;
    // Compared inside EXPECT_TRUE, so a failure prints the code and the ASCII name, not the two
    // Cyrillic texts.
    EXPECT_TRUE(r->message == c.message) << c.code << " " << Narrow(r->name);
  }
}

TEST(ErrorCodesTest, EightCodesHaveANameAndNoMessage) {
  const std::set<int64_t> silent = {20, 24, 25, 48, 49, 50, 51, 80};
  for (const auto& r : ErrorCodeTable()) {
    EXPECT_FALSE(r.name.empty()) << r.code;
    // The prefix is 11 characters long; a shorter name gives a shorter substring and fails the
    // comparison without throwing.
    EXPECT_EQ(r.name.substr(0, 11), u"ZOMA_Error_") << r.code;
    // Checks both directions: 20 must have an empty message (true == true) and 21 must have one
    // (false == false). If 21 lost its text, true == false would fail.
    EXPECT_EQ(r.message.empty(), silent.count(r.code) == 1) << r.code << " " << Narrow(r.name);
  }
  EXPECT_EQ(Find(80)->name, u"ZOMA_Error_VD67CameraAbsent");
  EXPECT_EQ(Find(48)->name, u"ZOMA_Error_WrongThreadContext");
}

TEST(ErrorCodesTest, MessagesKeepTheirExactLetters) {
  // "ё", not "е", in 78; 70 and 82 are two sentences ending with a full stop.
  EXPECT_NE(Find(78)->message.find(u'ё'), std::u16string_view::npos);
  for (int64_t code : {70, 82}) {
    auto message = Find(code)->message;
    EXPECT_EQ(message.back(), u'.');
    // With one full stop at the end, a count of 2 leaves exactly one to close the first sentence.
    EXPECT_EQ(std::count(message.begin(), message.end(), u'.'), 2) << code;
  }
  // Both codes fall into gaps, 5 between 4 and 6 and 79 between 78 and 80, so Find must give null
  // and not a neighbour.
  EXPECT_EQ(Find(5), nullptr);
  EXPECT_EQ(Find(79), nullptr);
}

}  // namespace
