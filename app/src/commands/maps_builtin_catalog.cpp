// Written by maps_catalog_tool (libs/maps/tools); do not edit by hand.
// The region catalogue compiled into the program.

#include "commands/maps.hpp"

namespace commands::offline_maps {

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
   "size": 307434,
   "sha256": "4e1171d622388044f9a982c1242a3c0deb71a388294a04544756a9f83673e52c",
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
   "size": 293469,
   "sha256": "5fc8c3c0e866d1ac619b34e0181ce96552b7f4a495353f85ddb5d08a7388e6fe",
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
   "size": 329792,
   "sha256": "ae6f7a0be723d5acd9d881c67c5296f84ddc909552fa000ed49b48a749642591",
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
   "size": 544589,
   "sha256": "f2c668fc638e5937afe7ae2b3240dbce1c3bf0fa3df8a2cd974716d9c9b77525",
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
   "size": 566648,
   "sha256": "74349436691f6f47146ff545531e1a3462fb6f7833ba606ad559a9b2cc949ac2",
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
   "size": 375797,
   "sha256": "ebd93e2962c4ecc60b7fa023b54f274bbafd3a008ed0341f5bc01f6c615acb47",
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
   "size": 788572,
   "sha256": "763809d1b9856c0f1eb5781febe95a9764257fc8e28d7a8033f1067730f1dba7",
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
   "size": 346830,
   "sha256": "a31ffe3e49edeef7c472759a7b20483f31ee76c1ee750f5e5344dd01eaeffe6a",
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
   "size": 273063,
   "sha256": "6479f5c1c76a7a3bf0b99ca1b7c2370f3656fe3cc70ea76ffa92439e743d84ac",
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
   "size": 754057,
   "sha256": "a5f4bbe264dce1cea0b9e51267fbf23ded183c516e39a9cfd35da0c35a77c4d9",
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
   "size": 256726,
   "sha256": "e6121fc3b572e4a2782669b645cd576718f2428ce1a4c07264604788d6355da3",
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
   "size": 483323,
   "sha256": "85f92fb4f747f97190fb68eb207cdce8c5f24f53e33f8fd7198327e662aeaf52",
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
   "size": 432228,
   "sha256": "21cbd2e02b436bb6b76c28702751f411e96bcc3232b8b9ae23974e42de29ff91",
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
   "size": 318357,
   "sha256": "98a6b8b22ec10f71501af98d52b226c8e76bcd9246eca90c618932b73e22d748",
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
   "size": 1380646,
   "sha256": "91ca70e87b12bd0d3ed81d2d9aa3ebdd8a72c0243a3725f0b1c8669c1d3d19f0",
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
   "size": 314256,
   "sha256": "23d0bb7e7247cc8b101cfdcf7c8b55aaf3d444b38de8077c9bb329e537ebde84",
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
   "size": 800232,
   "sha256": "9d9e6badaa1115e46e18d3abe56c6ee1361f7bc3bd90d2a117450db7cc3fd6b3",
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
   "size": 3382728,
   "sha256": "7e1bddc4de0f828fc5f569472d2a0243bc05cdc5a3fef26ac85a34b9ae056767",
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
   "size": 4329202,
   "sha256": "51c0a3f0b8297bb46be17831ea28a1ee5be767541c81abe8047c828095738fba",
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
   "size": 5573350,
   "sha256": "8204343f0c9177738f37b427f3b463e442b4432fa73e4045f096708a547daa85",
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
   "size": 1124134,
   "sha256": "723c4a858808e9a65b9c4e1f53a0eba6810a8072dac710547f20a0075de79d83",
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
   "size": 1702340,
   "sha256": "0b8ce2c8fb5276a39a72fe843517a486bf1ba496374093eb168b144a3a365686",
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
   "size": 100946,
   "sha256": "e1389c01eca27e0859fa2aa285ae5142b88cf69bd13a1e6b3643e1fa3aa6a3e4",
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
   "size": 1603380,
   "sha256": "deec3c71ce826144c0385781f5acd6ad2ece7d7869f1f1902753508421c2e2c7",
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
   "size": 1727099,
   "sha256": "3d78eebe1e12535037a6f5fb3ce23a6f01b1bd52251ba4f3884d553ab42aa29e",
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
   "size": 714413,
   "sha256": "6db9f40519bc1b57402d529dd8e7d495bfaf6d3dfa8912f39f98abd19691ff8d",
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
   "size": 680029,
   "sha256": "bd71d853a10625299e964225949deefeb774e4065ec9d96da50eb97887ad354e",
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
   "size": 184936,
   "sha256": "37100f7c4308404c8b1dce3fec44563f9fdeac1c918321f9642546e423d41f82",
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
   "size": 631125,
   "sha256": "60393818e879d2323edba4ce0933ca7fdb30dddeed2079bde9ff53682f7c687a",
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
   "size": 430995,
   "sha256": "8237182ff5632954456c19d33c53ea18866708673c34e4ef2993133cf38346ea",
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
   "size": 299549,
   "sha256": "d76d4538d3b6582a1e4757eb5f1e20ab497be340f49a8d25ec1a868a4b04cca2",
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
   "size": 1063194,
   "sha256": "78bedf3e1c8ec590a3964bcc36cd15f020f33344aa06338eeabf40b0d43e4264",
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
   "size": 1060573,
   "sha256": "5e33bbd5cc7430defcf93b78a5026e2f9e1f582a720a6a2e771df7204544698b",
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
   "size": 251903,
   "sha256": "b7cc6307c47090ab89f34ec1af8f9133b7caa98c08852497d0d4166f05b149d4",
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
   "size": 244161,
   "sha256": "ae4d9fb8155a329858768f3790eb156361261df865ff89abeb2dd3bba0ac8762",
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
   "size": 255575,
   "sha256": "8e28a9ca66fc0baff6202ff4a2c768cd7bca0fb39466e6406f1a5c306676177d",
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
   "size": 273608,
   "sha256": "dea2fa856dc2ef47a9c5c558bb3cc11642361afd328a85eb73987d5e952aa7a9",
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
   "size": 494506,
   "sha256": "d3bd7dff9079f1cb43ae2425086d6805e6dbd55dee559bc15102b597bbce306e",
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
   "size": 193631,
   "sha256": "0299db35c0de603e988af48037c6af50ae78188da5fcda483ac21768934df82e",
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
   "size": 62193,
   "sha256": "0d67dac156505e03a6b80a17f2eb5cf3b4e29fcf0ad7f9f3b0dd9e3e1b3f8f63",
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
   "size": 109088,
   "sha256": "5e4d9538060fff1a0d15adf69885b4a6395ca70895c098fb6b65c78c71eb17ab",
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
   "size": 129747,
   "sha256": "ad8f834735ba992ff660a1854a92e38f6fa6290be900b8ae5896300356f476bc",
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
   "size": 103974,
   "sha256": "aea15e31dd7059355e11eaf454da3dc9d555a6f08a67eeb6fc133724e274fc6c",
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
   "size": 125986,
   "sha256": "49642ce4e1b0d179baec72bec2e015286512fd5666308865cc9c5675d3683a22",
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
   "size": 392815,
   "sha256": "7df8a18bbaaa9dcc4676d4c5f9dbf58491a533fc3035fa4d0c9b04a0cc8fcd60",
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
   "size": 1191621,
   "sha256": "453fe3ad024756434672fe8e334788401fe86236740a0e7d0f893cd44ad78772",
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
   "size": 432722,
   "sha256": "f748361644b022ff99cedb7db6d25af6fce9cde79beab093291688b040157608",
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
   "size": 367087,
   "sha256": "69069bc7b7972c5c8fb5d0bc58a2d1330f3140adf6c1cad96dcc3af51f6c53d9",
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
   "size": 1331990,
   "sha256": "8ef9eb49dad36ff90ac6f3247db98f3261f6e770f5cbac0cd760bc6029d1fc55",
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
   "size": 551370,
   "sha256": "f93ad6f04521db361784c22ee03fb4bf1271d3c3a989d7f9900eff6b777d3354",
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
   "size": 384748,
   "sha256": "7509e0c4f882fcc83a29be87063cd445cb8610095ceec2363b8ef46c3aa6bce4",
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
   "size": 1785532,
   "sha256": "4c9c50e2aaa5b812b654a2b8b3309c418293eb056245a1f4cba9768e66c3d749",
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
   "size": 1491983,
   "sha256": "9bce73a4d7ed7e78cd6e32fc86292ce97d834eb9b12049338a3a86385b2f7a8d",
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
   "size": 1171351,
   "sha256": "3caa83d5bdb2539cb92ac0509e5918256682922c1d2b5723b7f77b0bf1fcf284",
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
   "size": 934956,
   "sha256": "a64aac1984f75943fef8fac104e451f21db5247acde94501380cb608dcab9d4b",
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
   "size": 372937,
   "sha256": "728ac12ae81491f753b08298956525a9f83aea259c0b0cd76d53fac1fba8a008",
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
   "size": 805449,
   "sha256": "d402c8722958304eeb8436e4db6679bb2095e2628940dfb3559ff8624c8334cb",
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
   "size": 779572,
   "sha256": "787727d0281e8bae7e2c06d5f1f5fc4c20fc3efc9ac0fe3047e0fcb0a85808b6",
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
   "size": 870026,
   "sha256": "6b7a82c5d7b2f4407a937ff01d58d162afe9d826890c087f43fceeb880ab2125",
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
   "size": 437678,
   "sha256": "831ee85b63a69da3d3e68b406b2173942467718585e02a0f7b60a1efb741ae47",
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
   "size": 1156841,
   "sha256": "d9436aa2f7b1f3bae326ff0516e6409c3ec01459ec619de347256087082c0ecf",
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
   "size": 1417941,
   "sha256": "c8393277f0ab61d45905a031bc72f3de109af714c8a0ab6a0c569eb0975eb7e7",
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
   "size": 3828591,
   "sha256": "ff0eaabdb4f5c31d159926ad504ebfe78a28d09cd067c9347991cf0f1a19966e",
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
   "size": 3373113,
   "sha256": "c2815801fb21bf2d2765fe43103866c0cb1b81fd5ca69b57a6aefbd6b572cbcc",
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
   "size": 745386,
   "sha256": "dbdd80b004fc35e985d9284c975724c98ec8528150f13bb5c7ff06166737ab54",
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
   "size": 612575,
   "sha256": "2614cb107dafd582afd19ae0bc85f62d1d67f4a6c209c60628b8e57877a14d08",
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
   "size": 946514,
   "sha256": "213dc23b34d77700265f2d5e2391aa1c146d0d33279d64a1cd2952694c5dd3dc",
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
   "size": 767833,
   "sha256": "2cff948cff6f63159e75bdd80706344e89425ccac55bbc19919653ec66c9bbe7",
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
   "size": 846435,
   "sha256": "8b7e087daa359856071bc6d0f3449a5dafb268cd8ffb7e077584aaca8e4ec77e",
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
   "size": 18298694,
   "sha256": "2f196ba8da139dda7a21a6657ca37a2211d2f01b1c5818e56aad63dd3ad91d87",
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
   "size": 7960282,
   "sha256": "e81e06e646748b26b8baf51a7aec3315329d0238245b2d2b94127e9f95c84552",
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
   "size": 834339,
   "sha256": "42ebd690b6cfdb72ad02104e2178d3f31e8d767ef902bee81e3ac29874eb06bb",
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
   "size": 1088790,
   "sha256": "7a35c3d350b892e9e4660ded548e163049a671bd76f2d8221ab709c5751601bd",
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
   "size": 815906,
   "sha256": "16871967e589c337430e91b8b0a1ce223b74a2371b658b1d85f9c5ccf0a1273c",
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
   "size": 1511696,
   "sha256": "f13ca99e1a2a48aebb6d0cb450cbf8ebc89a63d11cc55eaab56e7b2b0171c02d",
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
   "size": 3644987,
   "sha256": "be978a4c73c16f6ea77ef120b95e5d8f0b097a932976199d7629efcad2033bc9",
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
   "size": 14204724,
   "sha256": "f61e24bf2f0a27f787d29e92e9673981d81ffaa1fad77b6aea43f039ec252323",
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
   "size": 2738431,
   "sha256": "fd4b9127382584a760b7e299630fe167a90e7892eb6e5f3adbaa57f63fda2234",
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
   "size": 1184665,
   "sha256": "ad3b909d01bcd488e524260228cd4a2dd61f196e298097a60df8bef107bce5ec",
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
   "size": 793790,
   "sha256": "186a4a7880fa3a4db858f647beef36317c8e9bf4eaa8a0e9a548ea69c875f295",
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
   "size": 3275674,
   "sha256": "75586a56411b4d2a514de3935a029d7a9128ffb3eb3a3999200a41c82215b236",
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
   "size": 2373685,
   "sha256": "f9b142e34efde54f3d0cbf70f8f1f043de7fe32a389406fda13023a62538b633",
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
   "size": 1681125,
   "sha256": "d9daa058a4c82bfa5717724771a6b601836aecab01324dad806836f9fa69d2d0",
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
   "size": 230914,
   "sha256": "3abadfaad93627618f235a90cfa178f3c232ecd9dbcb8d4f389aa818ae00260f",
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
   "size": 248999,
   "sha256": "2814020b2ec9a72013548dd15a6812b8a644a460c7dc05ca7086fbf8257632b3",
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
   "size": 2459659,
   "sha256": "dd53a83fee9e8bb61c013b9a2fb6da4fdea36586cc717b63efe9ac556a50e208",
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

}  // namespace commands::offline_maps
