// Field formats of the tax agency's fixed-width record files and the key
// filters of the fields that feed them.
#pragma once

#include <QChar>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>

namespace quarix {
class TRefusedKeyHint;
}

namespace quarix::app {

// A value that does not fit its record field: no field text exists for the
// value. Its message is the one the user gets; the record writer hands it
// to the window, which shows it.
class EDesbordamientoAEAT : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A Spanish identity number whose check character is wrong, met while a
// record is written: the agency refuses the file, so nothing is written.
// Its message names the number and is the one the user gets.
class ENIFIncorrectoAEAT : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises EDesbordamientoAEAT: for a value longer than its record field.
[[noreturn]] void DesbordamientoAEAT();

// 13 characters: 11 integer digits and 2 decimals, or "N", 10 digits and 2
// decimals for a negative amount.
std::string ImporteAEAT(double x);
// E + D characters, the first one "N" for a negative amount.
std::string NumeroAEAT(int enteros, int decimales, double x);
// 1 + E + D characters: a blank or "N", then the digits.
std::string NumeroSignoAEAT(int enteros, int decimales, double x);

// Upper-cased, keeping only the agency's character set (with "/" and
// backspace). UTF-8 in and out.
std::string FiltraTextoAEAT(const std::string& texto);
// An identity number upper-cased with its letters and digits alone: no
// blanks nor separators.
std::string FiltraNIFAEAT(const std::string& texto);
// Key filters: the accepted key upper-cased, or the null key after a beep.
// CaracterAEAT turns an accented vowel into its plain capital and refuses the
// rest, leaving the hint (CaracteresValidosAEAT) to the field, which shows it
// without taking the keyboard.
QChar CaracterAEAT(QChar tecla);
QString CaracteresValidosAEAT();

// A key of an alphanumeric field and, when it is refused, the warning its
// window shows ("CARÁCTER INVÁLIDO").
struct TTeclaFiltrada {
  QChar Tecla;    // upper-cased; the null key when refused
  QString Aviso;  // empty when the key is taken
};
// Digits, A-Z and backspace, upper-cased; anything else refused.
TTeclaFiltrada CaracterAlfanumerico(QChar tecla);
// The key filter of a N.I.F. field: CaracterAlfanumerico, a refused key
// beeps and is named in `aviso` under the field, with no box that would
// take the keys typed next.
std::function<QChar(QChar)> FiltroNIF(quarix::TRefusedKeyHint* aviso);
// "P" natural person, "J" legal person (also for an empty text).
std::string TipoPersona(const std::string& nif);

}  // namespace quarix::app
