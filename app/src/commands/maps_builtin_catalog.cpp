// Written by maps_catalog_tool (libs/maps/tools); do not edit by hand.
// The region catalogue compiled into the program.

#include "commands/maps.hpp"

namespace commands::maps {

std::string_view builtin_catalog_text() {
    static constexpr std::string_view text = R"catalog({
 "version": 1,
 "built": "2026-09-24",
 "source": "https://maps.trelvanis.ru/maps/",
 "attribution": "Данные карт © участники OpenStreetMap",
 "regions": [
  {
   "id": "belgorod",
   "name": "Белгородская область",
   "district": "Центральный",
   "file": "belgorod.pmtiles",
   "size": 37367,
   "sha256": "f342d99ff167bac30b14736a3f180167af876653a71ec3ce6c9d5c94a3e5b39d",
   "bounds": [
    35.2338,
    49.7536,
    39.3199,
    51.4699
   ],
   "maxzoom": 14
  },
  {
   "id": "bryansk",
   "name": "Брянская область",
   "district": "Центральный",
   "file": "bryansk.pmtiles",
   "size": 45740,
   "sha256": "a69af4ce2b847724f6d7da5f6537948104d3506fdc905bbdab7f1577656b0a8e",
   "bounds": [
    31.1972,
    51.7768,
    35.364,
    54.0828
   ],
   "maxzoom": 14
  },
  {
   "id": "vladimir",
   "name": "Владимирская область",
   "district": "Центральный",
   "file": "vladimir.pmtiles",
   "size": 40773,
   "sha256": "3c9c9736309080b35019549538f1ef590ec3dc2246804cc37a4c728e5b204f79",
   "bounds": [
    38.2452,
    55.059,
    42.9981,
    56.8747
   ],
   "maxzoom": 14
  },
  {
   "id": "voronezh",
   "name": "Воронежская область",
   "district": "Центральный",
   "file": "voronezh.pmtiles",
   "size": 56645,
   "sha256": "0c0e4d10bae452b6bd20a620fbcde0bdad0467015e955a9c21985b58f122268d",
   "bounds": [
    38.0898,
    49.4914,
    42.9555,
    52.1549
   ],
   "maxzoom": 14
  },
  {
   "id": "ivanovo",
   "name": "Ивановская область",
   "district": "Центральный",
   "file": "ivanovo.pmtiles",
   "size": 48790,
   "sha256": "c5c44d3982be83c2aee5e9505b1807d05c76807db34687fcd3abc5873454a52a",
   "bounds": [
    39.3361,
    56.3179,
    43.9122,
    57.8
   ],
   "maxzoom": 14
  },
  {
   "id": "kaluga",
   "name": "Калужская область",
   "district": "Центральный",
   "file": "kaluga.pmtiles",
   "size": 44377,
   "sha256": "3ee9431a5623d58460a2e0f76eacd794f6dcd7db766057a6bd761070a8cc8308",
   "bounds": [
    33.3741,
    53.2205,
    37.3093,
    55.3696
   ],
   "maxzoom": 14
  },
  {
   "id": "kostroma",
   "name": "Костромская область",
   "district": "Центральный",
   "file": "kostroma.pmtiles",
   "size": 72541,
   "sha256": "a9f5a789ae036f27de3c7b40cb0af64dd78497f31c63701d0b318dc721ccbf97",
   "bounds": [
    40.3353,
    57.2265,
    47.6521,
    59.6824
   ],
   "maxzoom": 14
  },
  {
   "id": "kursk",
   "name": "Курская область",
   "district": "Центральный",
   "file": "kursk.pmtiles",
   "size": 41499,
   "sha256": "023c76c09f1cb5cc0a3c0e8341701dcf503ebcdd4fd1f8bfb5f1b3269fed12bb",
   "bounds": [
    34.0294,
    50.8557,
    38.555,
    52.4828
   ],
   "maxzoom": 14
  },
  {
   "id": "lipetsk",
   "name": "Липецкая область",
   "district": "Центральный",
   "file": "lipetsk.pmtiles",
   "size": 29101,
   "sha256": "86d2b21fc8b63502c4f9089f2834b8ada9b9534cdfa7a59bd193a1d5f8d9a58e",
   "bounds": [
    37.6618,
    51.8289,
    40.7526,
    53.6425
   ],
   "maxzoom": 14
  },
  {
   "id": "moscow",
   "name": "Москва и Московская область",
   "district": "Центральный",
   "file": "moscow.pmtiles",
   "size": 74396,
   "sha256": "114c7034dcf12f8491396eff32b4a0a701c9ed9831476efff34dd8029bf2e9a6",
   "bounds": [
    35.1213,
    54.1947,
    40.2564,
    57.0035
   ],
   "maxzoom": 14
  },
  {
   "id": "orel",
   "name": "Орловская область",
   "district": "Центральный",
   "file": "orel.pmtiles",
   "size": 32710,
   "sha256": "c33033974dc8acbe8c5907c47fffac967872d65628f3dc1c7d01d4da2d81ed19",
   "bounds": [
    34.746,
    51.8766,
    38.0886,
    53.6939
   ],
   "maxzoom": 14
  },
  {
   "id": "ryazan",
   "name": "Рязанская область",
   "district": "Центральный",
   "file": "ryazan.pmtiles",
   "size": 50960,
   "sha256": "d1052ab27f353381030c1d56879dab1cb1d2a07ac782ee4422371164345fff8a",
   "bounds": [
    38.6216,
    53.2848,
    42.7495,
    55.3901
   ],
   "maxzoom": 14
  },
  {
   "id": "smolensk",
   "name": "Смоленская область",
   "district": "Центральный",
   "file": "smolensk.pmtiles",
   "size": 53920,
   "sha256": "98e61c25822f1fce48e217fda1598dc9cc9e27f8e65b03fba90b723c504000fc",
   "bounds": [
    30.7128,
    53.3645,
    35.4476,
    56.1246
   ],
   "maxzoom": 14
  },
  {
   "id": "tambov",
   "name": "Тамбовская область",
   "district": "Центральный",
   "file": "tambov.pmtiles",
   "size": 36855,
   "sha256": "84688760f040f3a9746f4715968cbdd7fa9c4d1596ed48129fd3476bede8c87c",
   "bounds": [
    39.902,
    51.5441,
    43.2872,
    53.8735
   ],
   "maxzoom": 14
  },
  {
   "id": "tver",
   "name": "Тверская область",
   "district": "Центральный",
   "file": "tver.pmtiles",
   "size": 124921,
   "sha256": "1cd32868f273c3ef7584aefceaac4d0e17cd4704f1259860a2f6490350a3f2a7",
   "bounds": [
    30.732,
    55.5817,
    38.358,
    58.9195
   ],
   "maxzoom": 14
  },
  {
   "id": "tula",
   "name": "Тульская область",
   "district": "Центральный",
   "file": "tula.pmtiles",
   "size": 30987,
   "sha256": "de6399be8b0ec32705f528e5dd521a111a45bf0aa992ac32acab82122fb79c2a",
   "bounds": [
    35.8602,
    52.9117,
    38.9718,
    54.8882
   ],
   "maxzoom": 14
  },
  {
   "id": "yaroslavl",
   "name": "Ярославская область",
   "district": "Центральный",
   "file": "yaroslavl.pmtiles",
   "size": 61199,
   "sha256": "a3655579178269eed72308af4c69d21b409724f333ab4ce799d2d2ff9068a58c",
   "bounds": [
    37.2966,
    56.4883,
    41.2142,
    59.0038
   ],
   "maxzoom": 14
  },
  {
   "id": "karelia",
   "name": "Республика Карелия",
   "district": "Северо-Западный",
   "file": "karelia.pmtiles",
   "size": 263560,
   "sha256": "41947ba1821cadbbf8ec2333b167f88118e2194f3850698e5df47d7a1bb3cfff",
   "bounds": [
    29.227,
    60.5957,
    37.9918,
    66.7343
   ],
   "maxzoom": 14
  },
  {
   "id": "komi",
   "name": "Республика Коми",
   "district": "Северо-Западный",
   "file": "komi.pmtiles",
   "size": 440904,
   "sha256": "9184c9d6cf6ca1b8dd6cf7399cfef35e005aa3a24d8f1772dc7ace688900dfa0",
   "bounds": [
    45.3774,
    59.1583,
    66.2593,
    68.4812
   ],
   "maxzoom": 14
  },
  {
   "id": "arkhangelsk",
   "name": "Архангельская область",
   "district": "Северо-Западный",
   "file": "arkhangelsk.pmtiles",
   "size": 1094767,
   "sha256": "182ce8fcbdaaaac1a5c40b6f944180d110787df3df8bc43ea93c267d4e4e86be",
   "bounds": [
    35.8075,
    60.5961,
    69.0841,
    81.9088
   ],
   "maxzoom": 14
  },
  {
   "id": "nenets",
   "name": "Ненецкий автономный округ",
   "district": "Северо-Западный",
   "file": "nenets.pmtiles",
   "size": 227154,
   "sha256": "a7e4494a7f0a2abbe41d4b5619df4c4f927178dd3e23c85a170521ab03af778c",
   "bounds": [
    43.2239,
    65.758,
    65.7041,
    70.5297
   ],
   "maxzoom": 14
  },
  {
   "id": "vologda",
   "name": "Вологодская область",
   "district": "Северо-Западный",
   "file": "vologda.pmtiles",
   "size": 144411,
   "sha256": "aa8e1281bbed8afe20b4cbe40d268b146eecbcccf06919f4cbb15f02f97cb8a0",
   "bounds": [
    34.68,
    58.4402,
    47.1868,
    61.6445
   ],
   "maxzoom": 14
  },
  {
   "id": "kaliningrad",
   "name": "Калининградская область",
   "district": "Северо-Западный",
   "file": "kaliningrad.pmtiles",
   "size": 22572,
   "sha256": "90993bbbc5a530879aa817b9e0425a338fb2d582f122629868af725ea95f42f1",
   "bounds": [
    19.5597,
    54.2929,
    22.8981,
    55.34
   ],
   "maxzoom": 14
  },
  {
   "id": "spb",
   "name": "Санкт-Петербург и Ленинградская область",
   "district": "Северо-Западный",
   "file": "spb.pmtiles",
   "size": 139977,
   "sha256": "12961fa17dd65e504b113566829b5ea3d5c6070246cc23d9df52f485d4b56fac",
   "bounds": [
    26.8947,
    58.3904,
    35.742,
    61.371
   ],
   "maxzoom": 14
  },
  {
   "id": "murmansk",
   "name": "Мурманская область",
   "district": "Северо-Западный",
   "file": "murmansk.pmtiles",
   "size": 229197,
   "sha256": "9a8b962e53f21d728ab5fbeb8f3636387f89729f73368c75be6d9befe2d947b5",
   "bounds": [
    28.3603,
    66.0049,
    41.4404,
    80.2249
   ],
   "maxzoom": 14
  },
  {
   "id": "novgorod",
   "name": "Новгородская область",
   "district": "Северо-Западный",
   "file": "novgorod.pmtiles",
   "size": 67616,
   "sha256": "2aa9abd37f71fbad3a5d6f29c1acfaedb0b24f60efbf7e40ee227df877823b06",
   "bounds": [
    29.6033,
    56.8808,
    36.285,
    59.482
   ],
   "maxzoom": 14
  },
  {
   "id": "pskov",
   "name": "Псковская область",
   "district": "Северо-Западный",
   "file": "pskov.pmtiles",
   "size": 72052,
   "sha256": "34e089351911c3af737595a7c0b5d45e92824c827273a72c3c809c2a8b7e59cb",
   "bounds": [
    27.278,
    55.5277,
    31.5608,
    59.0645
   ],
   "maxzoom": 14
  },
  {
   "id": "adygea",
   "name": "Республика Адыгея",
   "district": "Южный",
   "file": "adygea.pmtiles",
   "size": 26074,
   "sha256": "cf55d1be995f8a3b20eb5050644765dcab1778ac13a29741f5092019750d452a",
   "bounds": [
    38.6216,
    43.7013,
    40.8042,
    45.2434
   ],
   "maxzoom": 14
  },
  {
   "id": "kalmykia",
   "name": "Республика Калмыкия",
   "district": "Южный",
   "file": "kalmykia.pmtiles",
   "size": 66205,
   "sha256": "00baf279a7926f6a91bf506821c421b93e667bd75e1976361a2ffef09b8b13ec",
   "bounds": [
    41.597,
    44.7018,
    47.5866,
    48.3091
   ],
   "maxzoom": 14
  },
  {
   "id": "krasnodar",
   "name": "Краснодарский край",
   "district": "Южный",
   "file": "krasnodar.pmtiles",
   "size": 72449,
   "sha256": "5fd6207371998fa49afa38d6fe626c355665b8c689a80fd37942b5dea24a3d57",
   "bounds": [
    36.5273,
    43.3391,
    41.7795,
    46.9129
   ],
   "maxzoom": 14
  },
  {
   "id": "astrakhan",
   "name": "Астраханская область",
   "district": "Южный",
   "file": "astrakhan.pmtiles",
   "size": 51664,
   "sha256": "76c6e521ea3fd9d05eb5b987c29d4b1c356411ba44b6828ca740c136506b0f18",
   "bounds": [
    44.9344,
    45.3988,
    49.3562,
    48.9188
   ],
   "maxzoom": 14
  },
  {
   "id": "volgograd",
   "name": "Волгоградская область",
   "district": "Южный",
   "file": "volgograd.pmtiles",
   "size": 93145,
   "sha256": "8625b6d0200bc2aca9ffceebc3fe70a49cb80285465287030a0bbcd4f8ba7a3a",
   "bounds": [
    41.1174,
    47.3945,
    47.4844,
    51.2905
   ],
   "maxzoom": 14
  },
  {
   "id": "rostov",
   "name": "Ростовская область",
   "district": "Южный",
   "file": "rostov.pmtiles",
   "size": 110611,
   "sha256": "1589999121a922c338c485891365a8a824d4cc068bb9bd88b9d3860b7c3e172f",
   "bounds": [
    38.1388,
    45.8967,
    44.3844,
    50.2762
   ],
   "maxzoom": 14
  },
  {
   "id": "crimea",
   "name": "Республика Крым и Севастополь",
   "district": "Южный",
   "file": "crimea.pmtiles",
   "size": 44008,
   "sha256": "77e08c54610f9ac76ee9ce1987b7a9ca233331b399e731319f16cc526cbfa4fc",
   "bounds": [
    32.4318,
    44.3311,
    36.6885,
    46.2683
   ],
   "maxzoom": 14
  },
  {
   "id": "dpr",
   "name": "Донецкая Народная Республика",
   "district": "Южный",
   "file": "dpr.pmtiles",
   "size": 39364,
   "sha256": "c004ce24f6d3f1cc6b423b6e1f60e65298e708bce5e82fce069514286a2ed3f6",
   "bounds": [
    36.4815,
    46.8257,
    39.1055,
    49.2816
   ],
   "maxzoom": 14
  },
  {
   "id": "lpr",
   "name": "Луганская Народная Республика",
   "district": "Южный",
   "file": "lpr.pmtiles",
   "size": 39074,
   "sha256": "83186d316f7a0b5bb6edfee92fcc047a95233d9b72486655a4f0aa62e9eb8af2",
   "bounds": [
    37.7975,
    47.7616,
    40.2096,
    50.1127
   ],
   "maxzoom": 14
  },
  {
   "id": "zaporozhye",
   "name": "Запорожская область",
   "district": "Южный",
   "file": "zaporozhye.pmtiles",
   "size": 34939,
   "sha256": "e06def029fa6b1d4b9b5168cae05ce541c89ff8913bf3f4e4a9d728e58ab08f9",
   "bounds": [
    34.1535,
    46.2052,
    37.2709,
    48.1803
   ],
   "maxzoom": 14
  },
  {
   "id": "kherson",
   "name": "Херсонская область",
   "district": "Южный",
   "file": "kherson.pmtiles",
   "size": 55929,
   "sha256": "964fa5334d98a5cc760df319994a95ffa1a6eeb1394711df4d61e48aad0d6621",
   "bounds": [
    31.4544,
    45.6674,
    35.3294,
    47.6329
   ],
   "maxzoom": 14
  },
  {
   "id": "dagestan",
   "name": "Республика Дагестан",
   "district": "Северо-Кавказский",
   "file": "dagestan.pmtiles",
   "size": 46178,
   "sha256": "389eaafc730c9a6cf2b1bf80895ac1ba9aaa093a438018f662f0bd7e7bd9978c",
   "bounds": [
    45.0547,
    41.1427,
    48.629,
    45.0506
   ],
   "maxzoom": 14
  },
  {
   "id": "ingushetia",
   "name": "Республика Ингушетия",
   "district": "Северо-Кавказский",
   "file": "ingushetia.pmtiles",
   "size": 10115,
   "sha256": "50f6feb62c8cfde644c2227fa3ff4c08bf1c5231fd220f6f5fb0070becffd07b",
   "bounds": [
    44.4484,
    42.5597,
    45.2303,
    43.6698
   ],
   "maxzoom": 14
  },
  {
   "id": "kbr",
   "name": "Кабардино-Балкарская Республика",
   "district": "Северо-Кавказский",
   "file": "kbr.pmtiles",
   "size": 14650,
   "sha256": "dca653a9752d66ae7edc48bfdf2e6fa8c57ec134d09c35d12efa085a574f487f",
   "bounds": [
    42.3125,
    42.8369,
    44.4829,
    44.0484
   ],
   "maxzoom": 14
  },
  {
   "id": "kchr",
   "name": "Карачаево-Черкесская Республика",
   "district": "Северо-Кавказский",
   "file": "kchr.pmtiles",
   "size": 17693,
   "sha256": "15bcf01a4ff643293908715b99ee5fd6dd9a4b2d169a4a4c62a92b58c1058a05",
   "bounds": [
    40.6398,
    43.1305,
    42.733,
    44.5447
   ],
   "maxzoom": 14
  },
  {
   "id": "north-ossetia",
   "name": "Республика Северная Осетия — Алания",
   "district": "Северо-Кавказский",
   "file": "north-ossetia.pmtiles",
   "size": 15030,
   "sha256": "fb79292d4430855c31d6ae9a0cc9667fbba6726a017fd1cebc611cb640aa3141",
   "bounds": [
    43.3363,
    42.5021,
    44.9945,
    43.8807
   ],
   "maxzoom": 14
  },
  {
   "id": "chechnya",
   "name": "Чеченская Республика",
   "district": "Северо-Кавказский",
   "file": "chechnya.pmtiles",
   "size": 18452,
   "sha256": "31a2a8aad78c5a3ecfcac8f155bef888b352a87b0a172b4f827c79556b6be31c",
   "bounds": [
    44.7886,
    42.4207,
    46.7258,
    44.0653
   ],
   "maxzoom": 14
  },
  {
   "id": "stavropol",
   "name": "Ставропольский край",
   "district": "Северо-Кавказский",
   "file": "stavropol.pmtiles",
   "size": 41399,
   "sha256": "1af17f1b9ad568f1057f23d1517ccc2f4df3614f499fc91965fb129d6e9380a4",
   "bounds": [
    40.791,
    43.6021,
    45.7675,
    46.2913
   ],
   "maxzoom": 14
  },
  {
   "id": "bashkortostan",
   "name": "Республика Башкортостан",
   "district": "Приволжский",
   "file": "bashkortostan.pmtiles",
   "size": 124287,
   "sha256": "3b8935af507ec36426c5a46c1c99c3bd021ff2c3ba9d4c2603f5a7dca35f2016",
   "bounds": [
    53.0908,
    51.522,
    60.0248,
    56.5883
   ],
   "maxzoom": 14
  },
  {
   "id": "mari-el",
   "name": "Республика Марий Эл",
   "district": "Приволжский",
   "file": "mari-el.pmtiles",
   "size": 36797,
   "sha256": "c8cfb4a39d1eb58dd4bb7b8aee989265f4c12b7fdd8bef26b18ad3306117a320",
   "bounds": [
    45.5786,
    55.7781,
    50.2474,
    57.3802
   ],
   "maxzoom": 14
  },
  {
   "id": "mordovia",
   "name": "Республика Мордовия",
   "district": "Приволжский",
   "file": "mordovia.pmtiles",
   "size": 41887,
   "sha256": "02eb95f09bb07dd96003c8b092dd74d30215834d153ca11fc9a216f2e8c3bcff",
   "bounds": [
    42.1342,
    53.6114,
    46.7923,
    55.2266
   ],
   "maxzoom": 14
  },
  {
   "id": "tatarstan",
   "name": "Республика Татарстан",
   "district": "Приволжский",
   "file": "tatarstan.pmtiles",
   "size": 102431,
   "sha256": "8d5f8d8b044406de198e98c2eea3669743ca11aa145e053a9212908180ffaf09",
   "bounds": [
    47.1917,
    53.9192,
    54.2811,
    56.726
   ],
   "maxzoom": 14
  },
  {
   "id": "udmurtia",
   "name": "Удмуртская Республика",
   "district": "Приволжский",
   "file": "udmurtia.pmtiles",
   "size": 44230,
   "sha256": "2f87ba43c3e341acac8fee7fba3a88980c325c9f092a15f216d6e431b435d5a1",
   "bounds": [
    51.0657,
    55.8068,
    54.4499,
    58.5939
   ],
   "maxzoom": 14
  },
  {
   "id": "chuvashia",
   "name": "Чувашская Республика",
   "district": "Приволжский",
   "file": "chuvashia.pmtiles",
   "size": 31634,
   "sha256": "916292ba98821ca36a87a1f5c9024c3b5fbfb9c2346565754017bd40fb0c7a44",
   "bounds": [
    45.8703,
    54.5802,
    48.4623,
    56.3853
   ],
   "maxzoom": 14
  },
  {
   "id": "perm",
   "name": "Пермский край",
   "district": "Приволжский",
   "file": "perm.pmtiles",
   "size": 155592,
   "sha256": "e97479709d484c3badd40f33cfa8701c6648b3537bc797813a72aa05f5534f51",
   "bounds": [
    51.7242,
    56.0497,
    59.5222,
    61.7321
   ],
   "maxzoom": 14
  },
  {
   "id": "kirov",
   "name": "Кировская область",
   "district": "Приволжский",
   "file": "kirov.pmtiles",
   "size": 145193,
   "sha256": "ec5b62e6225f80e21e9bacf6ea398d247ccace1461d93407cd281d429c5e97b7",
   "bounds": [
    46.2515,
    56.023,
    53.9707,
    61.109
   ],
   "maxzoom": 14
  },
  {
   "id": "nizhny-novgorod",
   "name": "Нижегородская область",
   "district": "Приволжский",
   "file": "nizhny-novgorod.pmtiles",
   "size": 105667,
   "sha256": "5634d8b4ca90d67b59dbc9ad4279fbabcf9d20d786dbf2db6ef6a3b44749dae6",
   "bounds": [
    41.7317,
    54.421,
    47.8187,
    58.1391
   ],
   "maxzoom": 14
  },
  {
   "id": "orenburg",
   "name": "Оренбургская область",
   "district": "Приволжский",
   "file": "orenburg.pmtiles",
   "size": 131279,
   "sha256": "f796f65db7cbc96ee5b1d82a78b855fef3e822b7aed33f2e29afb5e9146cfdcf",
   "bounds": [
    50.717,
    50.4247,
    61.7135,
    54.4271
   ],
   "maxzoom": 14
  },
  {
   "id": "penza",
   "name": "Пензенская область",
   "district": "Приволжский",
   "file": "penza.pmtiles",
   "size": 41336,
   "sha256": "d1169d6766f2c647c3974056733f3dfb3de850fcbdaee1030a0d9e95a6f19b51",
   "bounds": [
    42.0373,
    52.2662,
    47.0335,
    54.0669
   ],
   "maxzoom": 14
  },
  {
   "id": "samara",
   "name": "Самарская область",
   "district": "Приволжский",
   "file": "samara.pmtiles",
   "size": 59745,
   "sha256": "a05c6afa79c260d61480b4cb6636d9cd93acf6bb2a373f15cf20c89812b5e17c",
   "bounds": [
    47.8949,
    51.7096,
    52.5887,
    54.7264
   ],
   "maxzoom": 14
  },
  {
   "id": "saratov",
   "name": "Саратовская область",
   "district": "Приволжский",
   "file": "saratov.pmtiles",
   "size": 85387,
   "sha256": "604984a967f301d9835db5cb2bf78b7487c56bc86e996f3c2bd8b25af6c87a3b",
   "bounds": [
    42.4296,
    49.7596,
    50.8447,
    52.8601
   ],
   "maxzoom": 14
  },
  {
   "id": "ulyanovsk",
   "name": "Ульяновская область",
   "district": "Приволжский",
   "file": "ulyanovsk.pmtiles",
   "size": 63028,
   "sha256": "7951b40e3ed86111b988d7055c35a5418c458874f824fdee6dca904e64b47b28",
   "bounds": [
    45.7415,
    52.5169,
    50.3065,
    55.0664
   ],
   "maxzoom": 14
  },
  {
   "id": "kurgan",
   "name": "Курганская область",
   "district": "Уральский",
   "file": "kurgan.pmtiles",
   "size": 57203,
   "sha256": "ff683303a4b97d6e5e1a67c06863bfe7b3fc28e0230585cf01adaa315d50fe87",
   "bounds": [
    61.9169,
    54.1126,
    68.7844,
    56.8918
   ],
   "maxzoom": 14
  },
  {
   "id": "sverdlovsk",
   "name": "Свердловская область",
   "district": "Уральский",
   "file": "sverdlovsk.pmtiles",
   "size": 136142,
   "sha256": "89af24bd97ee4989383e017f09af7fc4ded72ed5e0f7e5fb0861230f6ac2b10f",
   "bounds": [
    57.1687,
    56.0039,
    66.2471,
    62.0432
   ],
   "maxzoom": 14
  },
  {
   "id": "tyumen",
   "name": "Тюменская область",
   "district": "Уральский",
   "file": "tyumen.pmtiles",
   "size": 132905,
   "sha256": "e486423ab8e06bd1a970bb04a525b3ca7a6555ad28576feaa79e4cd77c991a35",
   "bounds": [
    64.7773,
    55.0821,
    75.2095,
    60.0393
   ],
   "maxzoom": 14
  },
  {
   "id": "khmao",
   "name": "Ханты-Мансийский автономный округ — Югра",
   "district": "Уральский",
   "file": "khmao.pmtiles",
   "size": 360282,
   "sha256": "4029b7c5a7a13276543317889a76e0e79c9bea9d49fc0def62c83bd4f71d80f8",
   "bounds": [
    59.1731,
    58.539,
    86.024,
    65.7671
   ],
   "maxzoom": 14
  },
  {
   "id": "yanao",
   "name": "Ямало-Ненецкий автономный округ",
   "district": "Уральский",
   "file": "yanao.pmtiles",
   "size": 561480,
   "sha256": "c5e35bbf7f021579daa1c0f3f3400119cd7b92c1f3b1d2f930000fa77106ec92",
   "bounds": [
    61.9686,
    62.1281,
    86.0804,
    73.629
   ],
   "maxzoom": 14
  },
  {
   "id": "chelyabinsk",
   "name": "Челябинская область",
   "district": "Уральский",
   "file": "chelyabinsk.pmtiles",
   "size": 96128,
   "sha256": "d5b21c9d32295fb38b77d6197eff31c99180a1d1afbdbcdf59c1412f3eef8336",
   "bounds": [
    57.0862,
    51.9425,
    63.3894,
    56.4258
   ],
   "maxzoom": 14
  },
  {
   "id": "altai-republic",
   "name": "Республика Алтай",
   "district": "Сибирский",
   "file": "altai-republic.pmtiles",
   "size": 71018,
   "sha256": "609bfad155fd01347824b4bf2b8ed69bba641857e75a634feb698885694e1ebb",
   "bounds": [
    83.9548,
    49.0211,
    89.9193,
    52.7178
   ],
   "maxzoom": 14
  },
  {
   "id": "tuva",
   "name": "Республика Тыва",
   "district": "Сибирский",
   "file": "tuva.pmtiles",
   "size": 112322,
   "sha256": "f529db28e41b38c17d4fada25e5c33295ff42fb6c1467624a27c635868756c98",
   "bounds": [
    88.6859,
    49.6756,
    99.2996,
    53.7789
   ],
   "maxzoom": 14
  },
  {
   "id": "khakassia",
   "name": "Республика Хакасия",
   "district": "Сибирский",
   "file": "khakassia.pmtiles",
   "size": 68209,
   "sha256": "000b07ce677a33c0364bf6c951f39cd6edf2de027b16d1b7419d4bdeb4259426",
   "bounds": [
    87.7851,
    51.2663,
    91.8965,
    55.4955
   ],
   "maxzoom": 14
  },
  {
   "id": "altai-krai",
   "name": "Алтайский край",
   "district": "Сибирский",
   "file": "altai-krai.pmtiles",
   "size": 107548,
   "sha256": "7f7ba2ea4310226b54dad23cb12e1c3efe8f4c931ad211d41012d59085df9ab9",
   "bounds": [
    77.7346,
    50.5845,
    87.2372,
    54.5382
   ],
   "maxzoom": 14
  },
  {
   "id": "krasnoyarsk",
   "name": "Красноярский край",
   "district": "Сибирский",
   "file": "krasnoyarsk.pmtiles",
   "size": 2024979,
   "sha256": "9e4937f470e7b87d9d26a07e6d3e75ee076321c0d82113214784cc10c753c61c",
   "bounds": [
    76.0012,
    51.7313,
    113.9402,
    81.3387
   ],
   "maxzoom": 14
  },
  {
   "id": "irkutsk",
   "name": "Иркутская область",
   "district": "Сибирский",
   "file": "irkutsk.pmtiles",
   "size": 654523,
   "sha256": "72266464587722e47529dc3810db3ed5b0a82e82b6ee0ae2c1f4e5d5085e3d74",
   "bounds": [
    95.6029,
    51.0818,
    119.1824,
    64.3497
   ],
   "maxzoom": 14
  },
  {
   "id": "kemerovo",
   "name": "Кемеровская область — Кузбасс",
   "district": "Сибирский",
   "file": "kemerovo.pmtiles",
   "size": 90082,
   "sha256": "7961b9e9ff8d6f271daa7c01ed37925a968df0fe5664d8b2c1c89be2a3ac7674",
   "bounds": [
    84.3604,
    52.1179,
    89.4993,
    56.8829
   ],
   "maxzoom": 14
  },
  {
   "id": "novosibirsk",
   "name": "Новосибирская область",
   "district": "Сибирский",
   "file": "novosibirsk.pmtiles",
   "size": 107136,
   "sha256": "fc315e10e2522de1ca5247d00b9e9278823a97ff92d85e3549b10e65644a59cb",
   "bounds": [
    75.0387,
    53.2775,
    85.1296,
    57.3001
   ],
   "maxzoom": 14
  },
  {
   "id": "omsk",
   "name": "Омская область",
   "district": "Сибирский",
   "file": "omsk.pmtiles",
   "size": 91540,
   "sha256": "412bdabeb02f4ca6cd1cb5935be5265c3a7d997d2f3aa820b7946e3dcb11efeb",
   "bounds": [
    70.3342,
    53.38,
    76.369,
    58.6311
   ],
   "maxzoom": 14
  },
  {
   "id": "tomsk",
   "name": "Томская область",
   "district": "Сибирский",
   "file": "tomsk.pmtiles",
   "size": 153254,
   "sha256": "c49c1c58fa6dcf0ab42c7d13da06ed011283f426ffd677f17afbfb8c906bbc2e",
   "bounds": [
    75.019,
    55.6305,
    89.4407,
    61.0971
   ],
   "maxzoom": 14
  },
  {
   "id": "buryatia",
   "name": "Республика Бурятия",
   "district": "Дальневосточный",
   "file": "buryatia.pmtiles",
   "size": 304241,
   "sha256": "7501a9c9c256e176ec5e48272dc325fcce08111049e3193576134f394a6ebe6a",
   "bounds": [
    98.5794,
    49.9175,
    116.9774,
    57.2935
   ],
   "maxzoom": 14
  },
  {
   "id": "yakutia",
   "name": "Республика Саха (Якутия)",
   "district": "Дальневосточный",
   "file": "yakutia.pmtiles",
   "size": 1771047,
   "sha256": "2387abf63e178edf7adfa2595fc04d71769aeac51b94a53faa7b74983b180ac5",
   "bounds": [
    105.49,
    55.4153,
    162.8972,
    77.1759
   ],
   "maxzoom": 14
  },
  {
   "id": "zabaykalsky",
   "name": "Забайкальский край",
   "district": "Дальневосточный",
   "file": "zabaykalsky.pmtiles",
   "size": 282599,
   "sha256": "d9fd0b8ab8224233b61f6fd40306c827a44765c88ed4e0088909dc41bebc7dc0",
   "bounds": [
    107.6946,
    49.0844,
    122.1887,
    58.4578
   ],
   "maxzoom": 14
  },
  {
   "id": "kamchatka",
   "name": "Камчатский край",
   "district": "Дальневосточный",
   "file": "kamchatka.pmtiles",
   "size": 304766,
   "sha256": "b024d6025af91ccd92f4746ea7b3341a26f6675b501c202dc577a3aef5e0635b",
   "bounds": [
    155.5011,
    50.8139,
    174.5624,
    64.9841
   ],
   "maxzoom": 14
  },
  {
   "id": "primorsky",
   "name": "Приморский край",
   "district": "Дальневосточный",
   "file": "primorsky.pmtiles",
   "size": 135535,
   "sha256": "9cfb00edc932a8476137a06065d3759df94dd77470ca80a1b761120133267cdb",
   "bounds": [
    130.3297,
    42.245,
    139.0764,
    48.495
   ],
   "maxzoom": 14
  },
  {
   "id": "khabarovsk",
   "name": "Хабаровский край",
   "district": "Дальневосточный",
   "file": "khabarovsk.pmtiles",
   "size": 456568,
   "sha256": "f3556f6dbe29428b94fc491e339ddc2f2dd8715301733ca8edd0b96a16d5d1e1",
   "bounds": [
    130.3414,
    46.5759,
    147.2088,
    62.6246
   ],
   "maxzoom": 14
  },
  {
   "id": "amur",
   "name": "Амурская область",
   "district": "Дальневосточный",
   "file": "amur.pmtiles",
   "size": 245771,
   "sha256": "ddc8305ed9ce03233986273b95324a9be4bb79156756ed9ee3d5ec6a9506270b",
   "bounds": [
    119.6196,
    48.8033,
    135.0065,
    57.0905
   ],
   "maxzoom": 14
  },
  {
   "id": "magadan",
   "name": "Магаданская область",
   "district": "Дальневосточный",
   "file": "magadan.pmtiles",
   "size": 263056,
   "sha256": "c852dc4ffd240e43a67b11a43959c864f0a0724474dde3a8427a3a935978735f",
   "bounds": [
    144.6685,
    58.7826,
    163.5104,
    66.4094
   ],
   "maxzoom": 14
  },
  {
   "id": "sakhalin",
   "name": "Сахалинская область",
   "district": "Дальневосточный",
   "file": "sakhalin.pmtiles",
   "size": 156485,
   "sha256": "5b897a353bc64d75e42d31af0f9271854265b214802d0ff5ef6c04f4100cffac",
   "bounds": [
    141.5887,
    43.3523,
    156.5609,
    54.4769
   ],
   "maxzoom": 14
  },
  {
   "id": "jewish",
   "name": "Еврейская автономная область",
   "district": "Дальневосточный",
   "file": "jewish.pmtiles",
   "size": 34699,
   "sha256": "b857ccb1a35cc6b365387a3b6aa5f0b5ae67e64ee11ab61b5c07d3edc43aa033",
   "bounds": [
    130.4799,
    47.6117,
    135.0368,
    49.5354
   ],
   "maxzoom": 14
  },
  {
   "id": "chukotka",
   "name": "Чукотский автономный округ",
   "district": "Дальневосточный",
   "file": "chukotka.pmtiles",
   "size": 496757,
   "sha256": "8bc1db2fad9c2990f9b9142a1979b90fcb8725630349b54541126cbde817a4e5",
   "bounds": [
    -180.05,
    61.7646,
    180.05,
    71.65
   ],
   "maxzoom": 14
  }
 ]
})catalog";
    return text;
}

}  // namespace commands::maps
