// An identity-number judge written for the tests from the public rules
// alone, and the typed texts it is compared over: valid numbers of every
// kind generated from a seed, each one character off, and each shape a user
// types them in (prefix, separators, lost leading zeros, lower case, signs
// no number holds).
#pragma once

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace quarix::app::prueba {

struct TJuicioNIF {
  bool Rechazado = false;  // a Spanish number whose control is wrong, or no number
  bool Espanol = false;    // a Spanish number, right or wrong
  std::string Numero;      // what the agency's file carries when not refused
};

inline char LetraDNI(long long n) { return "TRWAGMYFPDXBNJZSQVHLCKE"[n % 23]; }

// Sum of the digits in even places plus the figures of the doubled digits
// in odd places; the control is what takes it to the next ten.
inline int ControlCIF(const std::string& siete) {
  int a = 0;
  for (int i = 0; i < 7; ++i) {
    const int d = siete[i] - '0';
    a += i % 2 ? d : d * 2 % 10 + d * 2 / 10;
  }
  return (10 - a % 10) % 10;
}

inline TJuicioNIF JuezNIF(const std::string& tecleado) {
  // Blanks and the usual separators go; a-z are capitals; ñ and ç too
  // (two bytes in UTF-8: their capitals differ in the second).
  std::string t;
  for (std::size_t i = 0; i < tecleado.size(); ++i) {
    const unsigned char c = tecleado[i];
    if (c == ' ' || c == '-' || c == '.' || c == '/') continue;
    if (c >= 'a' && c <= 'z') {
      t += static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < tecleado.size() &&
               (static_cast<unsigned char>(tecleado[i + 1]) == 0xB1 ||
                static_cast<unsigned char>(tecleado[i + 1]) == 0xA7)) {
      t += static_cast<char>(c);
      t += static_cast<char>(tecleado[++i] - 0x20);
    } else {
      t += static_cast<char>(c);
    }
  }
  static const std::regex dni("([0-9]{1,8})([^0-9]|\xC3\x91|\xC3\x87)");
  static const std::regex dniSinLetra("([0-9]{8})([0-9]?)");
  static const std::regex nie("([XYZ])([0-9]{7})([^0-9]|\xC3\x91|\xC3\x87)");
  static const std::regex nieDigito("([XYZ])([0-9]{7})([0-9])");
  static const std::regex cif("([ABCDEFGHJNPQRSUVW])([0-9]{7})(.|\xC3\x91|\xC3\x87)");
  auto espanol = [&](const std::string& s) {
    return std::regex_match(s, dni) || std::regex_match(s, dniSinLetra) ||
           std::regex_match(s, nie) || std::regex_match(s, nieDigito) || std::regex_match(s, cif);
  };
  if (!espanol(t) && t.rfind("ES", 0) == 0 && espanol(t.substr(2))) t = t.substr(2);
  std::smatch m;
  TJuicioNIF r;
  if (std::regex_match(t, m, dni) || std::regex_match(t, m, dniSinLetra)) {
    const std::string ocho = std::string(8 - m[1].length(), '0') + m[1].str();
    r.Numero = ocho + m[2].str();
    r.Espanol = true;
    r.Rechazado = m[2].str() != std::string(1, LetraDNI(std::stoll(ocho)));
  } else if (std::regex_match(t, m, nie) || std::regex_match(t, m, nieDigito)) {
    r.Numero = t;
    r.Espanol = true;
    const long long n = (m[1].str()[0] - 'X') * 10000000LL + std::stoll(m[2].str());
    r.Rechazado = m[3].str() != std::string(1, LetraDNI(n));
  } else if (std::regex_match(t, m, cif)) {
    r.Numero = t;
    r.Espanol = true;
    const int d = ControlCIF(m[2].str());
    const std::string digito(1, static_cast<char>('0' + d)), letra(1, "JABCDEFGHI"[d]);
    const char k = m[1].str()[0];
    const std::string c = m[3].str();
    if (std::string("ABEH").find(k) != std::string::npos)
      r.Rechazado = c != digito;
    else if (std::string("NPQRSW").find(k) != std::string::npos)
      r.Rechazado = c != letra;
    else
      r.Rechazado = c != digito && c != letra;
  } else {
    // Not a Spanish shape: kept as typed, unless it holds what no number has.
    r.Numero = t;
    r.Rechazado = !std::regex_match(t, std::regex("[A-Z0-9]*"));
  }
  return r;
}

// Valid numbers of every kind, one character off each, and the shapes.
inline std::vector<std::string> TextosNIF(unsigned semilla, int porClase) {
  std::mt19937 azar(semilla);
  auto digitos = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + azar() % 10);
    return s;
  };
  std::vector<std::string> validos;
  for (int i = 0; i < porClase; ++i) {
    const std::string ocho = digitos(8);
    validos.push_back(ocho + LetraDNI(std::stoll(ocho)));
    const char x = "XYZ"[azar() % 3];
    const std::string siete = digitos(7);
    validos.push_back(x + siete + LetraDNI((x - 'X') * 10000000LL + std::stoll(siete)));
    const char k = "ABCDEFGHJNPQRSUVW"[azar() % 17];
    const int d = ControlCIF(siete);
    const bool conLetra = std::string("NPQRSW").find(k) != std::string::npos ||
                          (std::string("CDFGJUV").find(k) != std::string::npos && azar() % 2);
    validos.push_back(k + siete + (conLetra ? "JABCDEFGHI"[d] : static_cast<char>('0' + d)));
  }
  std::vector<std::string> textos = validos;
  for (const std::string& v : validos) {
    std::string mal = v;  // one character off, anywhere
    const std::size_t p = azar() % mal.size();
    mal[p] = p == 0 || p == 8 ? "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ"[azar() % 34]
                              : static_cast<char>('0' + (mal[p] - '0' + 1 + azar() % 9) % 10);
    textos.push_back(mal);
    textos.push_back("ES-" + v);
    textos.push_back("ES" + v);
    textos.push_back("es " + v.substr(0, 4) + "." + v.substr(4));
    std::string minuscula = v;
    for (char& c : minuscula)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    textos.push_back(minuscula);
    textos.push_back(v.substr(0, 4) + "\xC3\x91" + v.substr(4));  // an Ñ inside
    textos.push_back(v.substr(0, 8) + "\xC3\x87" + v.substr(8));  // a Ç before the control
  }
  // Leading zeros left out, controls of the wrong kind, letters no DNI has.
  for (int i = 0; i < porClase; ++i) {
    const std::string siete = std::to_string(1000000 + azar() % 9000000);
    textos.push_back(siete + LetraDNI(std::stoll(siete)));
    textos.push_back(siete.substr(1) + LetraDNI(std::stoll(siete.substr(1))));
    textos.push_back("X" + siete + std::to_string(azar() % 10));
    const std::string ocho = digitos(8);
    for (const char* l : {"\xC3\x91", "I", "O", "U", "\xC3\xB1"}) textos.push_back(ocho + l);
    textos.push_back(ocho);
    textos.push_back(ocho + std::to_string(azar() % 10));
    textos.push_back(digitos(7));
  }
  for (const char* fijo :
       {"ES-A28765436", "ESA28765436", "1234567L", "X12345670", "12345678Ñ", "1234567Ñ8Z",
        "Q2826000H", "C2783489D", "DE123456789", "", "  ", "ESX1234567L", "B12345674"})
    textos.push_back(fijo);
  return textos;
}

}  // namespace quarix::app::prueba
