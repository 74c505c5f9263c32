# Telegrams as arguments: one cut short is refused (exit 1), the rest decoded.
$PRH decode '00 80 02 93 0A 00' 0080029B0E81 '00 80 02 93 0A 0'
