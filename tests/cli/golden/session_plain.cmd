# The bundled session's replies alone, as telegram lines.
$PRH node < "$SESSION"
