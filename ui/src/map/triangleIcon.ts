import { themeColor } from '../kit/themeColor';

// A base marker: a triangle with a white rim, drawn at twice its screen size.
export function triangleIcon(colour: string): ImageData {
  const canvas = document.createElement('canvas');
  canvas.width = 44;
  canvas.height = 44;
  const ctx = canvas.getContext('2d')!;
  ctx.beginPath();
  ctx.moveTo(22, 4);
  ctx.lineTo(40, 38);
  ctx.lineTo(4, 38);
  ctx.closePath();
  // The stroke goes first so that the fill covers its inner half: a rim of
  // 2 pixels shows outside the colour.
  ctx.lineJoin = 'round';
  ctx.lineWidth = 4;
  ctx.strokeStyle = themeColor('white');
  ctx.stroke();
  ctx.fillStyle = colour;
  ctx.fill();
  return ctx.getImageData(0, 0, 44, 44);
}
